/*
 * Collects what a job writes, so that jobs on several threads can have their output written in
 * order. Until a record is at the head, its appends store bytes and chunk ends; at the head they
 * write straight through the owner, and write_held replays what was stored. Two thread-local
 * values tell which record takes this thread's writes and whether a sink is running.
 */
#include "sequence/file_record.h"

#include "sequence/sequencer.h"

namespace kavro::sequence {

namespace {
thread_local FileRecord* thread_record = nullptr;
thread_local int sink_depth = 0;
}  // namespace

void add(Counts& total, const Counts& more) {
  total.files_examined += more.files_examined;
  total.entries_written += more.entries_written;
  total.some_unreadable = total.some_unreadable || more.some_unreadable;
  total.unreadable_notes += more.unreadable_notes;
}

void FileRecord::append(Stream stream, std::string_view bytes) {
  if (bytes.empty() || discarding_) return;
  if (!at_head_ && owner_ != nullptr && owner_->live_at_head(*this)) wait_for_head();
  // The wait may have ended in discarding or brought the record to the head, so both are looked at
  // afresh.
  if (discarding_) return;
  if (at_head_) {
    owner_->write_through(stream, bytes);
    return;
  }
  bytes_.append(bytes);
  // Only the end is kept: a chunk begins where the one before it ends, so chunks_ and bytes_ must
  // grow together.
  chunks_.push_back({stream, bytes_.size(), kNoNumber, 0});
  if (bytes_.size() >= limit_) wait_for_head();
}

void FileRecord::append_numbered(Stream stream, std::string_view before, int32_t offset, std::string_view after) {
  if (discarding_) return;
  if (!at_head_ && owner_ != nullptr && owner_->live_at_head(*this)) wait_for_head();
  if (discarding_) return;
  // The number counts within this record; before_.files_examined is added only on writing. With 40
  // there, none counted here and an offset of 1, the text shows 41.
  const int32_t number = counts_.files_examined + offset;
  if (at_head_) {
    std::string write(before);
    write += std::to_string(before_.files_examined + number);
    write += after;
    owner_->write_through(stream, write);
    return;
  }
  bytes_.append(before);
  const size_t number_at = bytes_.size();
  bytes_.append(after);
  chunks_.push_back({stream, bytes_.size(), number_at, number});
  if (bytes_.size() >= limit_) wait_for_head();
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

// Every write as the serial run made it, the file numbers put in; the
// neighbouring writes of a joined stream in one. The record is empty
// afterwards.
void FileRecord::write_held() {
  const Sinks& sinks = owner_->sinks_;
  // A sink writes for real: what it writes itself (a message about a
  // failed write) goes out, not into a record.
  CurrentRecord writing(nullptr);
  WritingForReal for_real;
  std::string joined;
  Stream joined_stream = kStandardOutput;
  std::string numbered;
  size_t begin = 0;
  for (const Chunk& chunk : chunks_) {
    std::string_view write(bytes_.data() + begin, chunk.end - begin);
    if (chunk.number_at != kNoNumber) {
      // number_at is an offset into bytes_, not into the chunk: 108 in a chunk beginning at 100
      // splits the text after 8 bytes.
      const size_t split = chunk.number_at - begin;
      numbered.assign(write.substr(0, split));
      numbered += std::to_string(before_.files_examined + chunk.file_number);
      numbered += write.substr(split);
      write = numbered;
    }
    begin = chunk.end;
    // Joined text goes out before a write of another stream, so the order between streams is kept.
    if (!joined.empty() && (chunk.stream != joined_stream || !sinks.join[chunk.stream])) {
      sinks.write[joined_stream](joined);
      joined.clear();
    }
    if (sinks.join[chunk.stream]) {
      joined_stream = chunk.stream;
      joined += write;
    } else {
      sinks.write[chunk.stream](write);
    }
  }
  if (!joined.empty()) sinks.write[joined_stream](joined);
  bytes_ = std::string();
  chunks_ = std::vector<Chunk>();
}

FileRecord* current_record() { return thread_record; }

bool append_to_current(Stream stream, std::string_view bytes) {
  if (thread_record == nullptr) return false;
  thread_record->append(stream, bytes);
  return true;
}

WritingForReal::WritingForReal() { ++sink_depth; }

WritingForReal::~WritingForReal() { --sink_depth; }

bool writing_for_real() { return sink_depth > 0; }

bool wait_for_console() {
  // A sink is itself part of the writing and goes ahead at once; otherwise a job waits for its
  // record's turn, and the walk's thread asks its sequencer to wait.
  if (sink_depth > 0) return true;
  if (thread_record != nullptr) return thread_record->wait_for_head();
  Sequencer* walk = walking_sequencer();
  return walk == nullptr || walk->wait_until_written();
}

// Scopes nest: the destructor puts the earlier record back, so write_held can set null for its own
// duration.
CurrentRecord::CurrentRecord(FileRecord* record) : previous_(thread_record) { thread_record = record; }

CurrentRecord::~CurrentRecord() { thread_record = previous_; }

}  // namespace kavro::sequence
