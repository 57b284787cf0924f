#include "formats/file_byte_source.h"

namespace kavro::formats {

namespace {

// Offsets are 32-bit, so a source shows at most the first 4 GiB - 1 bytes of
// a file: past that, a match offset would wrap round to the start of the file
// and the pattern search would never end.
constexpr uint64_t kSourceLimit = UINT32_MAX;

class CappedFile final : public platform::File {
 public:
  explicit CappedFile(std::unique_ptr<platform::File> file) : file_(std::move(file)) {}

  size_t read(uint8_t* buffer, size_t n) override {
    if (position_ >= kSourceLimit) return 0;
    if (n > kSourceLimit - position_) n = static_cast<size_t>(kSourceLimit - position_);
    size_t got = file_->read(buffer, n);
    position_ += got;
    return got;
  }
  bool seek(uint64_t offset) override {
    if (offset > kSourceLimit || !file_->seek(offset)) return false;
    position_ = offset;
    return true;
  }
  uint64_t size() override { return file_->size(); }
  bool failed(std::string& reason) const override { return file_->failed(reason); }

 private:
  std::unique_ptr<platform::File> file_;
  uint64_t position_ = 0;
};

}  // namespace

FileByteSource::FileByteSource(std::unique_ptr<platform::File> file)
    : stream_(std::make_unique<CappedFile>(std::move(file))) {}

void FileByteSource::seek_to(uint32_t offset) {
  beyond_end_ = !stream_.seek(offset);
  requested_ = offset;
}

uint32_t FileByteSource::tell() {
  return beyond_end_ ? requested_ : static_cast<uint32_t>(stream_.tell());
}

}  // namespace kavro::formats
