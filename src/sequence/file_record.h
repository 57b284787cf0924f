// What cataloguing one host file produces, kept until the file's turn in the
// walk's order comes: the bytes for standard output, standard error and the
// -O listing file, interleaved as one worker would write them, and the
// counts that the run adds up in that order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::sequence {

enum Stream : uint8_t { kStandardOutput, kStandardError, kListingFile, kStreamCount };

// What a record adds to the run once it is written.
struct Counts {
  int32_t files_examined = 0;
  int32_t entries_written = 0;
  bool some_unreadable = false;
  int32_t unreadable_notes = 0;  // the notes about what could not be read
};
void add(Counts& total, const Counts& more);

// Past this much text a record stops collecting: at the head of the order it
// writes through, elsewhere its worker waits for the head.
constexpr size_t kRecordLimit = size_t{1} << 20;

class Sequencer;

class FileRecord {
 public:
  FileRecord() = default;
  FileRecord(const FileRecord&) = delete;
  FileRecord& operator=(const FileRecord&) = delete;

  // One write of the serial run: the bytes reach the stream in one write
  // of their own unless the sinks join that stream's writes.
  void append(Stream stream, std::string_view bytes);
  // One write with the run's count of files examined in it, in decimal,
  // plus offset: the files of the records before this one are known only
  // when this one is written, so the number is put in then ("[" number
  // ":NAME]\n", the progress line).
  void append_numbered(Stream stream, std::string_view before, int32_t offset, std::string_view after);

  void count_file() { ++counts_.files_examined; }
  void count_entries(int32_t written) { counts_.entries_written += written; }
  void mark_unreadable() { counts_.some_unreadable = true; }
  // A note about something that could not be read: the run ends marked,
  // and -q's closing line counts it.
  void count_unreadable_note() {
    counts_.some_unreadable = true;
    ++counts_.unreadable_notes;
  }
  const Counts& counts() const { return counts_; }

  // Blocks until every record before this one is written, writes what this
  // one holds, and makes every later append go straight to the sinks, so
  // that what the file shows next (a disk-error prompt) comes exactly where
  // one worker would show it. False when the run was ended before this
  // record's turn: then nothing of it is ever written.
  bool wait_for_head();
  bool at_head() const { return at_head_; }
  // Once at the head: what the records before this one added.
  const Counts& before() const { return before_; }

  // Bytes held, not yet written.
  size_t held_size() const { return bytes_.size(); }

 private:
  friend class Sequencer;

  // One write: bytes_[previous end, end) of one stream, the file number put
  // in at number_at unless that is kNoNumber.
  static constexpr size_t kNoNumber = static_cast<size_t>(-1);
  struct Chunk {
    Stream stream;
    size_t end;
    size_t number_at;
    int32_t file_number;
  };

  void write_held();

  Sequencer* owner_ = nullptr;
  uint64_t ticket_ = 0;
  size_t limit_ = kRecordLimit;
  std::string bytes_;
  std::vector<Chunk> chunks_;
  Counts counts_;
  Counts before_;
  bool at_head_ = false;
  bool discarding_ = false;  // the run ended before this record's turn
};

// The record of the file the calling thread is cataloguing; null outside a
// worker's job and inside a sink. The console and listing writers append to
// it instead of writing.
FileRecord* current_record();
// True when the bytes went into the calling thread's record.
bool append_to_current(Stream stream, std::string_view bytes);

// Before the console shows something about the file being catalogued (the
// disk-error prompt): in a worker's job, waits until its record is the head
// (false when the run ended before its turn: nothing may be shown); on the
// walk's thread, waits until every record taken so far is written; inside a
// sink, or outside a run, there is nothing to wait for.
bool wait_for_console();
// True inside a sink: the calling thread writes for real.
bool writing_for_real();
// Marks the calling thread as inside a sink for as long as it lives.
class WritingForReal {
 public:
  WritingForReal();
  ~WritingForReal();
  WritingForReal(const WritingForReal&) = delete;
  WritingForReal& operator=(const WritingForReal&) = delete;
};

// Sets the calling thread's record for as long as it lives.
class CurrentRecord {
 public:
  explicit CurrentRecord(FileRecord* record);
  ~CurrentRecord();
  CurrentRecord(const CurrentRecord&) = delete;
  CurrentRecord& operator=(const CurrentRecord&) = delete;

 private:
  FileRecord* previous_;
};

}  // namespace kavro::sequence
