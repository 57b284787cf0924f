// A file read through on behalf of its owner, who keeps it: a probe or a
// container that must not close it, while the owner asks it afterwards
// whether a read failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace kavro::container {

class BorrowedFile final : public platform::File {
 public:
  explicit BorrowedFile(platform::File& file) : file_(file) {}
  size_t read(uint8_t* buffer, size_t n) override { return file_.read(buffer, n); }
  bool seek(uint64_t offset) override { return file_.seek(offset); }
  uint64_t size() override { return file_.size(); }
  bool failed(std::string& reason) const override { return file_.failed(reason); }
  size_t held(uint64_t offset, const uint8_t*& bytes) override { return file_.held(offset, bytes); }

 private:
  platform::File& file_;
};

}  // namespace kavro::container
