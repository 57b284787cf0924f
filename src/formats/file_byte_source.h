// The ByteSource of a file, plain or inside a container: the file itself
// with a buffer inline, so that the title search costs no call per byte and
// no layer between it and the file. The bytes the file holds in memory (the
// route's head) are read where they lie, not copied into the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "formats/byte_source.h"
#include "platform/platform.h"

namespace kavro::formats {

class FileByteSource final : public ByteSource {
 public:
  static constexpr size_t kBufferSize = 16384;
  // The first fill after the start or a seek: most rows look at a few bytes
  // there (a magic text, a pointer) and never at the rest of a full buffer,
  // which inside a container would be decoded for nothing.
  static constexpr size_t kFirstFillSize = 4096;
  // What a refill keeps of the bytes before it, for a step back across it.
  static constexpr size_t kKeepBehind = 256;
  static_assert(kKeepBehind < kFirstFillSize && kFirstFillSize < kBufferSize);

  // Reads `file`, which its owner keeps and may ask afterwards whether a
  // read failed.
  explicit FileByteSource(platform::File& file) : file_(file), size_at_start_(file.size()) {}
  // Reads and owns `file` (the tools and tests that open one for the search).
  explicit FileByteSource(std::unique_ptr<platform::File> file)
      : owned_(std::move(file)), file_(*owned_), size_at_start_(file_.size()) {}
  // The window may point into the source itself.
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  int next_byte() override {
    if (next_ < end_) return data_[next_++];
    return refill() ? data_[next_++] : -1;
  }
  void seek_to(uint32_t offset) override;
  uint32_t tell() override { return beyond_end_ ? requested_ : static_cast<uint32_t>(buffer_offset_ + next_); }
  // Fills the buffer when it holds nothing from the position on.
  size_t view(const uint8_t*& bytes) override;
  void skip(size_t n) override { next_ += n; }
  // True with the system's reason when a read or seek of the file failed.
  bool failed(std::string& reason) const { return file_.failed(reason); }

 private:
  // Reads on behind the buffered bytes; false at the end of what the
  // source shows.
  bool refill();

  std::unique_ptr<platform::File> owned_;
  platform::File& file_;
  // The size the file had at the start, or 0 when it tells none (as files
  // of /proc do): a refill at that size is the end without asking the file.
  uint64_t size_at_start_;
  // The window: the file's held bytes, or buffer_.
  const uint8_t* data_ = buffer_;
  uint64_t buffer_offset_ = 0;  // offset of data_[0]; the file stands at buffer_offset_ + end_
  // unless the window is the file's held bytes: it is positioned before it
  // is read on.
  bool file_behind_ = false;
  size_t next_ = 0;
  size_t end_ = 0;
  bool first_fill_ = true;
  bool beyond_end_ = false;  // a seek the file refused: nothing can be read
  uint32_t requested_ = 0;   // the offset of that seek
  uint8_t buffer_[kBufferSize];
};

}  // namespace kavro::formats
