// A platform whose files are byte vectors held in memory (plus, on request,
// host files read whole), for tests of the archive reader that need no
// directory search or console. Installed for the lifetime of the object.
// exit_process writes what standard error holds to the real one and ends
// the process, so that death tests see the message.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/bytes_file.h"
#include "support/host_files.h"  // read_host_file, for the files a test adds

namespace kavro::test {

class FilePlatform : public platform::FileSystem, public platform::Streams {
 public:
  FilePlatform();
  ~FilePlatform() override;

  // Adds or replaces a file; the control, shared with every File opened on
  // the path, lets the test break it later. Its seeks past the end succeed.
  std::shared_ptr<MemoryFileControl> add_file(const std::string& path, std::vector<uint8_t> bytes);
  // Host files are opened too (read whole into memory) when no added file
  // has the path.
  void allow_host_files(bool allow) { allow_host_files_ = allow; }

  bool find_first(const std::string&, uint8_t, platform::SearchRecord&) override { return false; }
  bool find_next(platform::SearchRecord&) override { return false; }
  int current_drive() override { return 0; }
  bool current_directory(int, std::string&) override { return false; }
  void remember_directory(const std::string&) override {}
  std::unique_ptr<platform::File> open_read(const std::string& path, std::string& reason) override;
  std::unique_ptr<platform::OutputFile> open_append(const std::string&, std::string& reason) override;
  platform::OutputFile& standard_output() override;
  platform::OutputFile& standard_error() override;
  [[noreturn]] void exit_process(int status) override;

  std::string out;  // what was written to standard output
  std::string err;  // what was written to standard error

 private:
  std::map<std::string, std::shared_ptr<MemoryFileControl>> files_;
  bool allow_host_files_ = false;
  std::unique_ptr<platform::OutputFile> stdout_;
  std::unique_ptr<platform::OutputFile> stderr_;
};

}  // namespace kavro::test
