// The input as a run of host files for the sequencer: the first bytes set
// the workers, the read-ahead, the joined streams and the record limit,
// every later pair of bytes is one step of a file (bytes for a stream, a
// numbered progress line, a pause, the next file, a wait for the head as
// the disk-error prompt does, the end of the run). Whatever the timings,
// the sinks must receive exactly what one worker playing the steps in
// order writes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "sequence/sequencer.h"
#include "support/fuzz_check.h"

namespace {

using kavro::sequence::FileRecord;
using kavro::sequence::Sequencer;
using kavro::sequence::SequencerOptions;
using kavro::sequence::Sinks;
using kavro::sequence::Stream;

constexpr size_t kMostFiles = 64;
constexpr int kMostPauseMicroseconds = 20000;  // over the whole input
constexpr uint8_t kEndMark = 0xEE;

enum Op { kBytesOut, kBytesErr, kBytesListing, kProgress, kPause, kNextFile, kPrompt, kEnd, kOpCount };

struct Step {
  Op op;
  uint8_t argument;
};
using File = std::vector<Step>;

// Neighbouring writes of one stream joined: how many calls a record's
// bytes take is the sequencer's business, their order is not.
struct Capture {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> pieces;

  Sinks sinks(uint8_t joins) {
    Sinks sinks;
    for (int stream = 0; stream < kavro::sequence::kStreamCount; ++stream) sinks.join[stream] = (joins >> stream) & 1;
    for (int stream = 0; stream < kavro::sequence::kStreamCount; ++stream) {
      sinks.write[stream] = [this, stream](std::string_view bytes) { take(stream, bytes); };
    }
    return sinks;
  }
  void take(int stream, std::string_view bytes) {
    std::lock_guard lock(mutex);
    if (bytes.empty()) return;
    if (!pieces.empty() && pieces.back().first == stream) {
      pieces.back().second.append(bytes);
    } else {
      pieces.emplace_back(stream, std::string(bytes));
    }
  }
};

std::string step_text(size_t file, size_t step, uint8_t argument) {
  std::string text = std::to_string(file) + "." + std::to_string(step) + ":";
  text.append(argument % 24, static_cast<char>('a' + argument % 26));
  return text;
}

// Plays one file's steps into its record, as a worker's job.
void play(const File& file, size_t index, FileRecord& record, Sequencer& sequencer) {
  for (size_t i = 0; i < file.size(); ++i) {
    const Step& step = file[i];
    switch (step.op) {
      case kBytesOut:
      case kBytesErr:
      case kBytesListing:
        record.append(static_cast<Stream>(step.op), step_text(index, i, step.argument));
        break;
      case kProgress:
        record.count_file();
        record.append_numbered(kavro::sequence::kStandardError, "[", 0, "]\n");
        break;
      case kPause:
        std::this_thread::sleep_for(std::chrono::microseconds(step.argument * 4));
        break;
      case kPrompt:
        if (record.wait_for_head()) record.append(kavro::sequence::kStandardError, "?");
        break;
      case kEnd:
        if (record.wait_for_head()) sequencer.end_run(record);
        break;
      case kNextFile:
      case kOpCount:
        break;
    }
  }
}

// The same steps as one worker writes them, up to the end of the run.
void play_serially(const std::vector<File>& files, Capture& capture) {
  int32_t files_examined = 0;
  for (size_t index = 0; index < files.size(); ++index) {
    const File& file = files[index];
    for (size_t i = 0; i < file.size(); ++i) {
      const Step& step = file[i];
      switch (step.op) {
        case kBytesOut:
        case kBytesErr:
        case kBytesListing:
          capture.take(step.op, step_text(index, i, step.argument));
          break;
        case kProgress:
          ++files_examined;
          capture.take(kavro::sequence::kStandardError, "[" + std::to_string(files_examined) + "]\n");
          break;
        case kPrompt:
          capture.take(kavro::sequence::kStandardError, "?");
          break;
        case kEnd:
          return;
        default:
          break;
      }
    }
  }
}

std::vector<File> read_files(const uint8_t* data, size_t size) {
  std::vector<File> files(1);
  int pause_left = kMostPauseMicroseconds;
  for (size_t at = 0; at + 1 < size && files.size() <= kMostFiles; at += 2) {
    Step step{static_cast<Op>(data[at] % kOpCount), data[at + 1]};
    if (step.op == kNextFile) {
      files.emplace_back();
      continue;
    }
    if (step.op == kEnd && step.argument != kEndMark) continue;
    if (step.op == kPause) {
      if (pause_left < step.argument * 4) continue;
      pause_left -= step.argument * 4;
    }
    files.back().push_back(step);
  }
  if (files.size() > kMostFiles) files.resize(kMostFiles);
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  SequencerOptions options;
  options.workers = 1 + data[0] % 8;
  options.read_ahead = data[1] % 16;
  options.record_limit = data[2] == 0xFF ? kavro::sequence::kRecordLimit : size_t{1} + data[2] * 4u;
  const uint8_t joins = data[1] >> 4;
  const std::vector<File> files = read_files(data + 3, size - 3);

  Capture serial;
  play_serially(files, serial);

  Capture sequenced;
  {
    Sequencer sequencer(sequenced.sinks(joins), options);
    for (size_t index = 0; index < files.size(); ++index) {
      const File& file = files[index];
      bool taken = sequencer.submit(
          [&file, index, &sequencer](FileRecord& record) { play(file, index, record, sequencer); });
      if (!taken) break;
    }
    sequencer.finish();
  }
  FUZZ_CHECK(sequenced.pieces == serial.pieces);
  return 0;
}
