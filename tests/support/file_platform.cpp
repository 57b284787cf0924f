/*
 * Stands in for the platform in tests by installing itself on construction and clearing the
 * installation on destruction. Opens go through one map from path to shared control, which
 * add_file fills directly and open_read fills from the host when allowed. Output takes the other
 * way: the two StringOutput objects append to the public strings out and err.
 */
#include "support/file_platform.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kavro::test {

namespace {

class StringOutput : public platform::OutputFile {
 public:
  explicit StringOutput(std::string& sink) : sink_(sink) {}
  bool write(const char* data, size_t n, std::string&) override {
    sink_.append(data, n);
    return true;
  }
  bool close(std::string&) override { return true; }

 private:
  std::string& sink_;
};

}  // namespace

// The writers keep references to out and err, which are declared before them and so already exist
// here.
FilePlatform::FilePlatform()
    : stdout_(std::make_unique<StringOutput>(out)), stderr_(std::make_unique<StringOutput>(err)) {
  platform::install({this, nullptr, this});
}

FilePlatform::~FilePlatform() { platform::install({}); }

std::shared_ptr<MemoryFileControl> FilePlatform::add_file(const std::string& path,
                                                            std::vector<uint8_t> bytes) {
  auto control = std::make_shared<MemoryFileControl>();
  control->bytes = std::move(bytes);
  control->seeks_past_end = true;
  files_[path] = control;
  return control;
}

std::unique_ptr<platform::File> FilePlatform::open_read(const std::string& path, std::string& reason) {
  auto found = files_.find(path);
  // An added file wins over a host file of the same path. A host file is kept in the map at its
  // first open, so later opens don't read the disk again.
  if (found == files_.end() && allow_host_files_) {
    std::ifstream probe(path, std::ios::binary);
    if (probe) {
      add_file(path, read_host_file(path));
      found = files_.find(path);
    }
  }
  if (found == files_.end() || found->second->fail_opens) {
    reason = "No such file or directory";
    return nullptr;
  }
  return std::make_unique<BytesFile>(found->second);
}

std::unique_ptr<platform::OutputFile> FilePlatform::open_append(const std::string&, std::string& reason) {
  reason = "not supported";
  return nullptr;
}

platform::OutputFile& FilePlatform::standard_output() { return *stdout_; }
platform::OutputFile& FilePlatform::standard_error() { return *stderr_; }

// What standard error holds goes out first, so that a death test sees it.
void FilePlatform::exit_process(int status) {
  std::fwrite(err.data(), 1, err.size(), stderr);
  std::fflush(stderr);
  // _Exit runs no destructors and need not flush stdio buffers, hence the explicit flush before
  // it.
  std::_Exit(status);
}

}  // namespace kavro::test
