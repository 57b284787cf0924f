#include "support/file_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kavro::test {

namespace {

class MemoryFile : public platform::File {
 public:
  explicit MemoryFile(std::shared_ptr<MemoryFileControl> control) : control_(std::move(control)) {}

  size_t read(uint8_t* buffer, size_t n) override {
    const std::vector<uint8_t>& bytes = control_->bytes;
    if (position_ >= bytes.size()) return 0;
    size_t left = bytes.size() - position_;
    if (n > left) n = left;
    std::memcpy(buffer, bytes.data() + position_, n);
    position_ += n;
    return n;
  }
  // Like lseek: a position past the end is allowed and reads nothing.
  bool seek(uint64_t offset) override {
    ++control_->seeks;
    if (control_->fail_seeks) return false;
    position_ = offset;
    return true;
  }
  uint64_t size() override { return control_->bytes.size(); }

 private:
  std::shared_ptr<MemoryFileControl> control_;
  uint64_t position_ = 0;
};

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

std::vector<uint8_t> read_host_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

FilePlatform::FilePlatform()
    : stdout_(std::make_unique<StringOutput>(out)), stderr_(std::make_unique<StringOutput>(err)) {
  platform::set_platform(this);
}

FilePlatform::~FilePlatform() { platform::set_platform(nullptr); }

std::shared_ptr<MemoryFileControl> FilePlatform::add_file(const std::string& path,
                                                            std::vector<uint8_t> bytes) {
  auto control = std::make_shared<MemoryFileControl>();
  control->bytes = std::move(bytes);
  files_[path] = control;
  return control;
}

std::unique_ptr<platform::File> FilePlatform::open_read(const std::string& path, std::string& reason) {
  auto found = files_.find(path);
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
  return std::make_unique<MemoryFile>(found->second);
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
  std::_Exit(status);
}

}  // namespace kavro::test
