#include "support/fuzz_platform.h"

#include <algorithm>
#include <cstring>

namespace kavro::fuzz {

namespace {

// The tests have an in-memory file of their own (tests/support/bytes_file.h),
// but the fuzz build compiles only src/ and fuzz/, with clang and libFuzzer
// instrumentation, and must not follow changes to the test helpers; and
// here every file shares the target's input read-only, with nothing to break.
class MemoryFile final : public platform::File {
 public:
  explicit MemoryFile(std::shared_ptr<const std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {}
  size_t read(uint8_t* buffer, size_t n) override {
    size_t left = bytes_->size() - std::min<uint64_t>(offset_, bytes_->size());
    size_t count = std::min(n, left);
    if (count > 0) std::memcpy(buffer, bytes_->data() + offset_, count);
    offset_ += count;
    return count;
  }
  bool seek(uint64_t offset) override {
    offset_ = offset;
    return true;
  }
  uint64_t size() override { return bytes_->size(); }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  uint64_t offset_ = 0;
};

// The listing file of a target: written to nowhere.
class NullAppend final : public platform::OutputFile {
 public:
  bool write(const char*, size_t, std::string&) override { return true; }
  bool close(std::string&) override { return true; }
};

// What an output of a target may keep: enough to compare a few lines.
constexpr size_t kKeptOutputBytes = 1 << 16;

}  // namespace

bool CaptureOutput::write(const char* data, size_t n, std::string& reason) {
  if (closed) {
    reason = "closed";
    return false;
  }
  if (keep && text.size() < kKeptOutputBytes) text.append(data, std::min(n, kKeptOutputBytes - text.size()));
  return true;
}

bool CaptureOutput::close(std::string&) {
  closed = true;
  return true;
}

MemoryPlatform::MemoryPlatform() { platform::install({this, this, this}); }
MemoryPlatform::~MemoryPlatform() { platform::install({}); }

void MemoryPlatform::add_file(const std::string& path, const uint8_t* data, size_t size) {
  files_[path] = std::make_shared<const std::vector<uint8_t>>(data, data + size);
}

bool MemoryPlatform::find_first(const std::string& pattern, uint8_t, platform::SearchRecord& record) {
  // Exact names only: the targets look up the files they made themselves.
  record.entries.clear();
  record.next = 0;
  auto found = files_.find(pattern);
  if (found == files_.end()) return false;
  platform::DirEntry entry;
  entry.name = pattern.substr(pattern.find_last_of('/') + 1);
  entry.host_path = pattern;
  entry.attribute = platform::kAttrArchive;
  entry.size = static_cast<uint32_t>(found->second->size());
  record.entries.push_back(entry);
  return find_next(record);
}

bool MemoryPlatform::find_next(platform::SearchRecord& record) {
  if (record.next >= record.entries.size()) return false;
  record.found = record.entries[record.next++];
  return true;
}

bool MemoryPlatform::current_directory(int, std::string& directory) {
  directory = "FUZZ";
  return true;
}

std::unique_ptr<platform::File> MemoryPlatform::open_read(const std::string& path, std::string& reason) {
  auto found = files_.find(path);
  if (found == files_.end()) {
    reason = "No such file or directory";
    return nullptr;
  }
  return std::make_unique<MemoryFile>(found->second);
}

std::unique_ptr<platform::OutputFile> TargetPlatform::open_append(const std::string&, std::string&) {
  return std::make_unique<NullAppend>();
}

HostPlatform::HostPlatform() { platform::install({nullptr, this, this}); }
HostPlatform::~HostPlatform() { platform::install({}); }

}  // namespace kavro::fuzz
