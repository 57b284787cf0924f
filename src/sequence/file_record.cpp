#include "sequence/file_record.h"

#include "sequence/sequencer.h"

namespace kavro::sequence {

namespace {
thread_local FileRecord* thread_record = nullptr;
}  // namespace

void add(Counts& total, const Counts& more) {
  total.files_examined += more.files_examined;
  total.entries_written += more.entries_written;
  total.some_unreadable = total.some_unreadable || more.some_unreadable;
}

void FileRecord::append(Stream stream, std::string_view bytes) {
  if (bytes.empty() || discarding_) return;
  if (at_head_) {
    owner_->write_through(stream, bytes);
    return;
  }
  bytes_.append(bytes);
  if (!chunks_.empty() && chunks_.back().stream == stream && chunks_.back().file_number < 0) {
    chunks_.back().end = bytes_.size();
  } else {
    chunks_.push_back({stream, -1, bytes_.size()});
  }
  if (bytes_.size() >= limit_) wait_for_head();
}

void FileRecord::append_file_number(Stream stream, int32_t offset) {
  if (discarding_) return;
  int32_t number = counts_.files_examined + offset;
  if (at_head_) {
    owner_->write_through(stream, std::to_string(before_.files_examined + number));
    return;
  }
  chunks_.push_back({stream, number, bytes_.size()});
}

bool FileRecord::wait_for_head() {
  if (discarding_) return false;
  if (at_head_) return true;
  if (owner_ == nullptr || !owner_->wait_for_head(*this)) {
    // Never to be written: what it would hold is let go at once.
    discarding_ = true;
    bytes_ = std::string();
    chunks_ = std::vector<Chunk>();
    return false;
  }
  return true;
}

// Consecutive pieces of one stream go out in one write, the file numbers
// put in; the record is empty afterwards.
void FileRecord::write_held() {
  const Sinks& sinks = owner_->sinks_;
  std::string run;
  Stream run_stream = kStandardOutput;
  size_t begin = 0;
  for (const Chunk& chunk : chunks_) {
    if (chunk.stream != run_stream && !run.empty()) {
      sinks.write[run_stream](run);
      run.clear();
    }
    run_stream = chunk.stream;
    if (chunk.file_number >= 0) {
      run += std::to_string(before_.files_examined + chunk.file_number);
    } else {
      run.append(bytes_, begin, chunk.end - begin);
    }
    begin = chunk.end;
  }
  if (!run.empty()) sinks.write[run_stream](run);
  bytes_ = std::string();
  chunks_ = std::vector<Chunk>();
}

FileRecord* current_record() { return thread_record; }

bool append_to_current(Stream stream, std::string_view bytes) {
  if (thread_record == nullptr) return false;
  thread_record->append(stream, bytes);
  return true;
}

CurrentRecord::CurrentRecord(FileRecord* record) : previous_(thread_record) { thread_record = record; }

CurrentRecord::~CurrentRecord() { thread_record = previous_; }

}  // namespace kavro::sequence
