// The ByteSource of a plain file: buffered, so that the title search costs
// no system call per byte.
#pragma once

#include <cstdint>
#include <memory>

#include "formats/byte_source.h"
#include "platform/platform.h"

namespace kavro::formats {

class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(std::unique_ptr<platform::File> file);

  int next_byte() override { return beyond_end_ ? -1 : stream_.getc(); }
  void seek_to(uint32_t offset) override;
  uint32_t tell() override;
  size_t view(const uint8_t*& bytes) override {
    bytes = stream_.buffered_data();
    return beyond_end_ ? 0 : stream_.buffered_size();
  }
  void skip(size_t n) override { stream_.skip_buffered(n); }
  // True with the system's reason when a read or seek of the file failed.
  bool failed(std::string& reason) const { return stream_.failed(reason); }

 private:
  platform::ReadStream stream_;
  bool beyond_end_ = false;  // a seek the file refused: nothing can be read
  uint32_t requested_ = 0;   // the offset of that seek
};

}  // namespace kavro::formats
