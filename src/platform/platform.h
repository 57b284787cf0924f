// The one interface between kavro and the operating system. The core never
// calls POSIX or the C library for directory search, files, the console or
// the process end: it asks the parts installed with install(). Two
// implementations exist: the POSIX host (the posix_*.cpp files) and the
// in-memory DOS-like volume of the tests (tests/support/fake_volume.*).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kavro::platform {

// DOS attribute bits as the directory search reports them.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolumeLabel = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
constexpr uint8_t kAttrAll = 0x7F;

// One entry returned by a directory search.
struct DirEntry {
  std::string name;       // presented name: upper-cased as DOS shows it
  std::string host_path;  // the entry's host name in its directory (not a whole path: a walk far down holds one per level)
  uint8_t attribute = 0;
  uint32_t size = 0;
  // Why the entry's attributes could not be read (empty when they were):
  // it is still returned, a file or a directory as the listing told, with
  // no size, so that the walk can say so instead of passing it over.
  std::string reason;
};

// The find-first / find-next state of one directory search. Each level of
// the walk owns one; levels never share it.
struct SearchRecord {
  std::vector<DirEntry> entries;  // in the order of the system
  size_t next = 0;                // index of the entry find_next returns
  DirEntry found;                 // the entry found last
  // Why the directory could not be read, wholly (find_first found nothing)
  // or after the entries it holds; 0 when it was read. An exact search sets
  // it too when the one entry's attributes could not be read.
  int error = 0;
  std::string reason;
};

// Answers to the critical-error notice (the DOS numbering); kFail lets the
// failed call return to the program as failed.
enum class ErrorAction : int { kIgnore = 0, kRetry = 1, kAbort = 2, kFail = 3 };

// Bit 15 of the device status: the failing device is not a disk.
constexpr uint16_t kNotADisk = 0x8000;
// Exit status of a run that the user ends with Abort at the prompt (the
// README's table of exit statuses gives it).
constexpr int kAbortExitStatus = 2;

// What Console::read_key returns for a key that sends a sequence of bytes: it
// is read whole, so that no byte of it is taken for a key of its own.
constexpr int kExtendedKey = 0x100;

// Called by a platform operation that met a device-level error.
// error_code: DOS critical-error code (0..15 standard); device_status: bit 15
// set for a device that is not a disk, low byte the drive number (0 = A).
using CriticalErrorHandler = ErrorAction (*)(int error_code, uint16_t device_status);

// A file open for reading as raw bytes.
class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at the current position; returns how many were read
  // (0 at the end of the file or after a failure that was not retried).
  virtual size_t read(uint8_t* buffer, size_t n) = 0;
  // Positions the file; false when that is impossible.
  virtual bool seek(uint64_t offset) = 0;
  virtual uint64_t size() = 0;
  // True when a read or seek has failed since the open (not the end of the
  // file): what was delivered is all the caller gets, and `reason` says why
  // in the system's words. A reader whose bytes stop early asks this before
  // it takes the end for the file's own.
  virtual bool failed(std::string& reason) const {
    (void)reason;
    return false;
  }
  // The bytes from `offset` on that the file holds in memory already (the
  // head that the route reads once for all its probes): how many, with
  // `bytes` pointing at them until the file is gone; 0 where it holds none.
  // A reader served from there copies nothing, and must position the file
  // before it reads on.
  virtual size_t held(uint64_t offset, const uint8_t*& bytes) {
    (void)offset;
    (void)bytes;
    return 0;
  }
};

// A file or standard stream open for writing.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all n bytes; false (with reason filled) when the system refused.
  virtual bool write(const char* data, size_t n, std::string& reason) = 0;
  // Flushes and, for a file, closes it; false when that failed.
  virtual bool close(std::string& reason) = 0;
  // The stream under any conversion standing in front of it, for text that
  // is already in its final encoding (the JSON listing's UTF-8).
  virtual OutputFile& unconverted() { return *this; }
};

// The operating system as kavro sees it comes in three parts, each
// installed on its own, so that a test double implements only the part it
// fakes and the --utf8 output stands in front of the parts that write:
// the file system (searches, directories, reading files, device errors),
// the console (the critical-error prompt) and the streams (standard
// output and error, the -O listing file, the end of the process).

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Directory search over `pattern` (a path whose last component may hold
  // DOS wildcards) with an attribute mask (kAttrAll for the walk, kAttrVolumeLabel
  // for the label). Returns true and fills record.found when an entry matched.
  virtual bool find_first(const std::string& pattern, uint8_t attribute_mask,
                          SearchRecord& record) = 0;
  virtual bool find_next(SearchRecord& record) = 0;

  // A search whose mask is exactly kAttrVolumeLabel returns the label of the
  // volume that holds the pattern's directory, as one 8.3 name (MUSIC DA.TA1).

  // Current drive (1 = A); 0 on a host without drives.
  virtual int current_drive() = 0;
  // Current directory of a drive (0 = current) without drive and leading
  // separator; false when the system cannot tell.
  virtual bool current_directory(int drive, std::string& directory) = 0;
  // The host path a path the program built stands for (the same text where
  // the names need no resolving).
  virtual std::string host_path(const std::string& path) { return path; }
  // Called with a directory as the user or the system wrote it, before the
  // program upper-cases it: the upper-cased text then still names the same
  // directory, whatever the case of its host name.
  virtual void remember_directory(const std::string& directory) = 0;

  // Opens a file for reading as raw bytes; null with reason on failure.
  virtual std::unique_ptr<File> open_read(const std::string& path, std::string& reason) = 0;
  // Opens the file at `path` that the last search found as `entry`: where
  // the search told its size, the open does not ask the system again.
  virtual std::unique_ptr<File> open_found(const std::string& path, const DirEntry& entry, std::string& reason) {
    (void)entry;
    return open_read(path, reason);
  }

  void set_critical_error_handler(CriticalErrorHandler handler) { critical_error_handler_ = handler; }
  CriticalErrorHandler critical_error_handler() const { return critical_error_handler_.load(); }

  // Every disk operation that fails at the device level asks this what to
  // do: kRetry (repeat the operation), kIgnore (count it as done: a read
  // delivers no bytes) or kFail. Abort ends the process here with
  // kAbortExitStatus, the handler taken away first so that the end itself
  // never prompts. Without a handler the operation fails.
  ErrorAction report_device_error(int error_code, uint16_t device_status);

 private:
  // Read by every worker that meets a device error; let go by the one that aborts.
  std::atomic<CriticalErrorHandler> critical_error_handler_ = nullptr;
};

// Direct console output (the critical-error prompt): attribute, text at the
// cursor, deletion of the cursor's line, one key without echo: its byte, or
// kExtendedKey for a key that sends more than one byte (cursor and function
// keys, a character beyond ASCII); -1 when there is no console or it gives
// no more keys.
class Console {
 public:
  virtual ~Console() = default;
  virtual bool available() = 0;
  virtual void set_attribute(uint8_t attribute) = 0;
  virtual void write(const char* text, size_t n) = 0;
  virtual void delete_line() = 0;
  virtual int read_key() = 0;
  // The prompt's wait for an answer lies between these two: from the first
  // to the second the console takes keys without echo, also those typed
  // between two reads, and the second puts the terminal's mode back. By
  // default they do nothing.
  virtual void begin_keys() {}
  virtual void end_keys() {}
};

class Streams {
 public:
  virtual ~Streams() = default;
  virtual OutputFile& standard_output() = 0;
  virtual OutputFile& standard_error() = 0;
  // Opens a file for appending (created when missing); null with reason.
  virtual std::unique_ptr<OutputFile> open_append(const std::string& path, std::string& reason) = 0;
  // Opens a new file that takes the place of `path` only when it is closed
  // well (written beside it and renamed); a file dropped unclosed leaves the
  // old one whole. Null with reason.
  virtual std::unique_ptr<OutputFile> open_replacement(const std::string& path, std::string& reason) {
    (void)path;
    reason = "not supported";
    return nullptr;
  }
  // Whether standard output or standard error is a terminal, and whether
  // the user's locale writes UTF-8 there.
  virtual bool output_is_terminal() { return false; }
  virtual bool error_is_terminal() { return false; }
  virtual bool locale_is_utf8() { return false; }
  // Ends the process at once with the status; standard streams are flushed.
  [[noreturn]] virtual void exit_process(int status) = 0;
};

// The parts installed; a null part is the POSIX host's.
struct Platform {
  FileSystem* file_system = nullptr;
  Console* console = nullptr;
  Streams* streams = nullptr;
};

// The parts the program runs on: the POSIX host's unless others were
// installed (the tests install the fake volume).
FileSystem& file_system();
Console& console();
Streams& streams();
// Installs the parts (null ones: the host's); returns those installed before.
Platform install(const Platform& parts);
Platform installed();
FileSystem& host_file_system();
Console& host_console();
Streams& host_streams();
// streams().exit_process(status), for callers that must not return.
[[noreturn]] void exit_process(int status);

// Buffered byte input over a File, the "buffered file stream" of the
// readers: the hot path (getc) is inline and makes no call per byte. Bytes
// the file holds in memory (File::held) are read where they lie; the
// stream's own buffer is allocated only when a read goes beyond them, so
// that the LHA probe of a file that is no archive, which looks at its head
// alone, costs neither an allocation nor a copy.
class ReadStream {
 public:
  static constexpr size_t kBufferSize = 16384;
  // The first fill after the open or a seek: most readers look at a few
  // bytes there (the archive probe, a magic text, a member header) and
  // never at the rest of a full buffer.
  static constexpr size_t kFirstFillSize = 4096;
  // What a refill keeps of the bytes before it, for a step back across it.
  static constexpr size_t kKeepBehind = 256;
  static_assert(kKeepBehind < kFirstFillSize && kFirstFillSize < kBufferSize);

  explicit ReadStream(std::unique_ptr<File> file) : file_(std::move(file)), size_at_open_(file_->size()) {}

  // Next byte 0..255, or -1 at the end of the file (or a failed read).
  int getc() {
    if (next_ < end_) return data_[next_++];
    return refill_and_getc();
  }
  // Reads up to n bytes; returns how many.
  size_t read(uint8_t* out, size_t n);
  // Absolute positioning; false when the file cannot be positioned.
  bool seek(uint64_t offset);
  uint64_t tell() const { return buffer_offset_ + next_; }
  uint64_t size() { return file_->size(); }
  bool failed(std::string& reason) const { return file_->failed(reason); }

  // The bytes already buffered and not yet read, for a reader that takes
  // several at a time (the bit input); skip_buffered(n) with n at most
  // buffered_size() consumes them as n getc calls would.
  const uint8_t* buffered_data() const { return data_ + next_; }
  size_t buffered_size() const { return end_ - next_; }
  void skip_buffered(size_t n) { next_ += n; }

 private:
  int refill_and_getc();
  // The file positioned where the stream reads on, after bytes it held.
  bool catch_up(uint64_t offset);

  std::unique_ptr<File> file_;
  // The window: the file's own held bytes, or buffer_.
  const uint8_t* data_ = nullptr;
  std::unique_ptr<uint8_t[]> buffer_;  // kBufferSize bytes, once needed
  uint64_t buffer_offset_ = 0;  // file offset of data_[0]
  size_t next_ = 0;
  size_t end_ = 0;
  bool first_fill_ = true;
  // The window is the file's held bytes: the file has not been read up to
  // its end, and is positioned before it reads on.
  bool file_behind_ = false;
  // The size the file had when it was opened, or 0 when it tells none (as
  // files of /proc do): a refill at that size is the end without asking the
  // file, which saves a system call for every small file read to its end.
  uint64_t size_at_open_;
};

}  // namespace kavro::platform
