// The one in-memory platform::File of the tests, over bytes a test crafted
// or read from a fixture, and a ReadStream over one.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace kavro::test {

// The bytes of a file and what a test may do to it after it has been
// opened; shared with every BytesFile opened over it.
struct MemoryFileControl {
  std::vector<uint8_t> bytes;
  // Like lseek, a position past the end is allowed and reads nothing;
  // otherwise positioning there fails.
  bool seeks_past_end = false;
  bool fail_seeks = false;
  bool fail_opens = false;  // for a platform that opens files over this control
  int seeks = 0;            // File::seek calls that reached the file
  uint64_t bytes_read = 0;  // what File::read delivered, in all
};

class BytesFile : public platform::File {
 public:
  explicit BytesFile(std::vector<uint8_t> bytes) : control_(std::make_shared<MemoryFileControl>()) {
    control_->bytes = std::move(bytes);
  }
  explicit BytesFile(std::shared_ptr<MemoryFileControl> control) : control_(std::move(control)) {}

  size_t read(uint8_t* buffer, size_t n) override {
    const std::vector<uint8_t>& bytes = control_->bytes;
    if (position_ >= bytes.size()) return 0;
    size_t left = static_cast<size_t>(bytes.size() - position_);
    if (n > left) n = left;
    if (n > 0) std::memcpy(buffer, bytes.data() + position_, n);
    position_ += n;
    control_->bytes_read += n;
    return n;
  }
  bool seek(uint64_t offset) override {
    ++control_->seeks;
    if (control_->fail_seeks) return false;
    if (offset > control_->bytes.size() && !control_->seeks_past_end) return false;
    position_ = offset;
    return true;
  }
  uint64_t size() override { return control_->bytes.size(); }

 private:
  std::shared_ptr<MemoryFileControl> control_;
  uint64_t position_ = 0;
};

inline std::unique_ptr<platform::ReadStream> make_stream(std::vector<uint8_t> bytes) {
  return std::make_unique<platform::ReadStream>(std::make_unique<BytesFile>(std::move(bytes)));
}

}  // namespace kavro::test
