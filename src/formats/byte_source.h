// The one seam between title location and its two kinds of data: a plain
// file or the decoded bytes of an archive member.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavro::formats {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The byte at the position (0..255), advancing by one; -1 at or beyond the end.
  virtual int next_byte() = 0;
  // Sets the position from the start; beyond the end every next_byte gives
  // -1 until the next seek_to.
  virtual void seek_to(uint32_t offset) = 0;
  virtual uint32_t tell() = 0;

  // The bytes from the position on that the source holds at hand, for a
  // search that passes over many of them: their count, 0 when there are
  // none (then next_byte reads on). Nothing moves until skip(n), with n at
  // most that count, which passes them as n next_byte calls would.
  virtual size_t view(const uint8_t*& bytes) {
    bytes = nullptr;
    return 0;
  }
  virtual void skip(size_t /*n*/) {}
};

}  // namespace kavro::formats
