// An in-memory DOS-like volume that stands in for the operating system in
// tests: 8.3 entries with attribute bytes, sizes and contents, a label, a
// current directory and scripted device errors; it captures the standard
// streams and the console, and turns the end of the process into an
// exception that the test catches.
//
// Paths use "/" and start at the root "/" (a path without a leading "/" is
// taken from the current directory); names are found without regard to case
// and stored upper-cased. Searches return entries in the order they were
// added, as a DOS directory does, a subdirectory's "." and ".." first.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kavro::test {

// What FakeVolume::exit_process throws.
struct ProcessExit {
  int status;
};

// kStat: reading the attributes of the entry at `path` as a search lists
// it (the entry is then listed with the reason and without its size).
enum class FakeOperation { kSearch, kOpen, kRead, kLabel, kCurrentDirectory, kAppend, kWrite, kStat };

// A device-level error that the next `times` attempts of an operation meet.
// Each attempt reports it to the critical-error hook; Retry tries again (and
// meets the fault again until it has cleared), Ignore counts the operation as
// done, and a failure (no hook, or the hook lets it fail) fails it.
struct FakeFault {
  FakeOperation operation = FakeOperation::kRead;
  std::string path;            // the file, or the directory of a search; empty: any
  int error_code = 2;          // DOS critical-error code (2 = drive not ready)
  int times = 1;
  uint16_t device_status = 0;  // low byte the drive, bit 15 set for a device that is not a disk
  // kRead: the bad byte. As on a disk, a read that begins before it stops
  // short there, with the bytes before it; the read that begins at it fails.
  uint64_t offset = 0;
};

class FakeVolume : public platform::FileSystem, public platform::Console, public platform::Streams {
 public:
  FakeVolume();
  ~FakeVolume() override;

  // Entries; missing parent directories are made with attribute 10h. Names
  // must be valid 8.3 names (std::invalid_argument otherwise).
  void add_directory(const std::string& path, uint8_t attribute = platform::kAttrDirectory);
  void add_file(const std::string& path, const std::string& contents,
                uint8_t attribute = platform::kAttrArchive);
  void remove(const std::string& path);
  // The label as DOS stores it, an 8.3 name such as "MUSIC DA.TA1"; empty: none.
  void set_label(const std::string& label) { label_ = label; }
  // Without drive and leading separator ("MUSIC/SONGS"; "" is the root).
  void set_current_directory(const std::string& directory) { current_directory_ = directory; }
  void set_current_directory_unknown() { current_directory_known_ = false; }
  void add_fault(const FakeFault& fault) { faults_.push_back(fault); }

  // Contents of a file (an -O listing, say); empty when there is none.
  std::string contents(const std::string& path) const;

  std::string out;  // bytes written to standard output
  std::string err;  // bytes written to standard error
  bool standard_output_fails = false;  // writing or flushing standard output fails ("Broken pipe")
  int append_opens = 0;                // files opened for appending

  bool console = false;             // a terminal is attached
  std::string console_output;       // direct console writes; attributes as "<attr XX>"
  std::string screen;               // standard error and the console's text, in the order written
  int console_deleted_lines = 0;
  std::deque<int> keys;             // keys the user will press
  int console_key_waits = 0;        // waits for keys begun and not yet ended

  // FileSystem.
  bool find_first(const std::string& pattern, uint8_t attribute_mask,
                  platform::SearchRecord& record) override;
  bool find_next(platform::SearchRecord& record) override;
  int current_drive() override { return 0; }
  bool current_directory(int drive, std::string& directory) override;
  void remember_directory(const std::string&) override {}
  std::unique_ptr<platform::File> open_read(const std::string& path, std::string& reason) override;
  // Streams.
  std::unique_ptr<platform::OutputFile> open_append(const std::string& path, std::string& reason) override;
  platform::OutputFile& standard_output() override;
  platform::OutputFile& standard_error() override;
  // The volume's standard error is the DOS screen: the screen sequences
  // reach it, unless a test says it is a file.
  bool error_is_terminal() override { return error_terminal; }
  bool error_terminal = true;
  [[noreturn]] void exit_process(int status) override;
  // Console.
  bool available() override { return console; }
  void set_attribute(uint8_t attribute) override;
  void write(const char* text, size_t n) override {
    console_output.append(text, n);
    screen.append(text, n);
  }
  void delete_line() override { ++console_deleted_lines; }
  int read_key() override;
  void begin_keys() override { ++console_key_waits; }
  void end_keys() override { --console_key_waits; }

  struct Node;
  enum class FaultResult { kPassed, kIgnored, kFailed };
  // Runs the hook for a matching fault until it clears or is answered.
  FaultResult meet_faults(FakeOperation operation, const std::string& path, uint64_t offset = 0,
                          uint64_t length = 0);
  // How much of a read of the file can be had before a bad byte it meets.
  uint64_t readable_before_fault(const std::string& path, uint64_t offset, uint64_t length) const;
  std::string full_path(const std::string& path) const;

 private:
  Node* find(const std::string& path) const;
  bool fault_pending(const FakeFault& fault, FakeOperation operation, const std::string& path) const;
  Node* make_parents(const std::string& path, std::string& name);

  std::unique_ptr<Node> root_;
  std::string label_;
  std::string current_directory_;
  bool current_directory_known_ = true;
  std::vector<FakeFault> faults_;
  std::unique_ptr<platform::OutputFile> output_;
  std::unique_ptr<platform::OutputFile> error_;
};

// Installs a fake volume as the platform for its lifetime, then puts back
// the platform that was installed before.
class ScopedFakeVolume {
 public:
  ScopedFakeVolume() : previous_(platform::install({&volume, &volume, &volume})) {}
  ~ScopedFakeVolume() { platform::install(previous_); }
  FakeVolume volume;

 private:
  platform::Platform previous_;
};

}  // namespace kavro::test
