// A platform::File over bytes held in memory, and a ReadStream over one,
// for tests that feed a reader crafted or fixture bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace kavro::test {

class BytesFile : public platform::File {
 public:
  explicit BytesFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  size_t read(uint8_t* buffer, size_t n) override {
    size_t left = bytes_.size() - pos_;
    if (n > left) n = left;
    if (n > 0) std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  bool seek(uint64_t offset) override {
    if (offset > bytes_.size()) return false;
    pos_ = static_cast<size_t>(offset);
    return true;
  }
  uint64_t size() override { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

inline std::unique_ptr<platform::ReadStream> make_stream(std::vector<uint8_t> bytes) {
  return std::make_unique<platform::ReadStream>(std::make_unique<BytesFile>(std::move(bytes)));
}

}  // namespace kavro::test
