// A ByteSource over bytes in memory, with the semantics every source has:
// a seek beyond the end is accepted and nothing is read behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/byte_source.h"

namespace kavro::test {

class MemoryByteSource : public formats::ByteSource {
 public:
  explicit MemoryByteSource(std::string bytes) : bytes_(std::move(bytes)) {}
  int next_byte() override {
    ++bytes_read;
    if (position_ >= bytes_.size()) return -1;
    return static_cast<unsigned char>(bytes_[position_++]);
  }
  void seek_to(uint32_t offset) override {
    ++seeks;
    position_ = offset;
  }
  uint32_t tell() override { return static_cast<uint32_t>(position_); }
  // With a view size set, the bytes at hand are shown that many at a time,
  // as a buffered source shows what its buffer holds; 0 shows none.
  size_t view(const uint8_t*& bytes) override {
    bytes = reinterpret_cast<const uint8_t*>(bytes_.data()) + (position_ < bytes_.size() ? position_ : 0);
    if (position_ >= bytes_.size()) return 0;
    size_t left = bytes_.size() - static_cast<size_t>(position_);
    return left < view_size ? left : view_size;
  }
  void skip(size_t n) override { position_ += n; }

  size_t view_size = 0;
  int bytes_read = 0;
  int seeks = 0;

 private:
  std::string bytes_;
  uint64_t position_ = 0;
};

}  // namespace kavro::test
