// Platforms for the fuzz targets. MemoryPlatform holds the files a target
// makes from its input in memory, so that no input touches the disk;
// HostPlatform passes everything to the POSIX host but for the end of the
// process and the standard streams. On both, exit_process throws
// ProcessExit instead of ending the process, so that a target can go on
// with the next input; the exception unwinds the core's frames and runs
// their destructors, which a longjmp would skip (and leak what they hold).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kavro::fuzz {

struct ProcessExit {
  int status;
};

// Standard output and error of a target: kept (up to a bound) or dropped.
class CaptureOutput final : public platform::OutputFile {
 public:
  bool write(const char* data, size_t n, std::string& reason) override;
  bool close(std::string& reason) override;
  std::string text;
  bool keep = false;
  bool closed = false;
};

// What both platforms share: the standard streams captured, the listing
// file going nowhere, no console, and exit_process throwing.
class TargetPlatform : public platform::Streams, public platform::Console {
 public:
  std::unique_ptr<platform::OutputFile> open_append(const std::string& path, std::string& reason) override;
  platform::OutputFile& standard_output() override { return stdout_; }
  platform::OutputFile& standard_error() override { return stderr_; }
  [[noreturn]] void exit_process(int status) override { throw ProcessExit{status}; }
  bool available() override { return false; }
  void set_attribute(uint8_t) override {}
  void write(const char*, size_t) override {}
  void delete_line() override {}
  int read_key() override { return -1; }

  CaptureOutput stdout_;
  CaptureOutput stderr_;
};

class MemoryPlatform : public TargetPlatform, public platform::FileSystem {
 public:
  MemoryPlatform();
  ~MemoryPlatform() override;

  void add_file(const std::string& path, const uint8_t* data, size_t size);
  void clear_files() { files_.clear(); }

  bool find_first(const std::string& pattern, uint8_t attribute_mask,
                  platform::SearchRecord& record) override;
  bool find_next(platform::SearchRecord& record) override;
  int current_drive() override { return 0; }
  bool current_directory(int, std::string& directory) override;
  void remember_directory(const std::string&) override {}
  std::unique_ptr<platform::File> open_read(const std::string& path, std::string& reason) override;

 private:
  // Shared with every File opened on the path; an input lives as long as
  // the files made from it.
  std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> files_;
};

// The POSIX host's file system for directory search, the current
// directory and reading files; the listing file and the standard streams go
// nowhere (or into memory), the console is absent.
class HostPlatform : public TargetPlatform {
 public:
  HostPlatform();
  ~HostPlatform() override;
};

}  // namespace kavro::fuzz
