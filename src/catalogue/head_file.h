// A file read through a head buffer that outlives it (the walk's for host
// files, each container's for its entries): its first bytes are read once,
// and every probe and format row that looks at them again is served from
// the buffer; reads beyond go to the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace kavro::catalogue {

constexpr size_t kHeadBytes = 4096;

class HeadFile final : public platform::File {
 public:
  // `head` (kHeadBytes) is the caller's, and serves one file at a time.
  HeadFile(platform::File& file, uint8_t* head) : file_(file), head_(head) {}
  size_t read(uint8_t* buffer, size_t n) override;
  // Within the head, positioning costs the file nothing (a member stream
  // need not start its decoding again to read its first bytes twice).
  bool seek(uint64_t offset) override {
    position_ = offset;
    return (filled_ && offset < length_) || file_.seek(offset);
  }
  uint64_t size() override { return file_.size(); }
  bool failed(std::string& reason) const override { return file_.failed(reason); }
  // The head itself, read first if it was not: the streams over the file
  // read it where it lies.
  size_t held(uint64_t offset, const uint8_t*& bytes) override;

 private:
  void fill();

  platform::File& file_;
  uint8_t* head_;
  size_t length_ = 0;     // the bytes of the head read
  bool filled_ = false;   // the head was read
  bool whole_ = false;    // the file ends within the head
  uint64_t position_ = 0;
};

}  // namespace kavro::catalogue
