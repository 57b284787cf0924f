// Most-significant-bit-first input over the packed data of a member, shared
// by every LHA method and by -lzs-.
//
// The stream behaves exactly as a 16-bit window with one spare byte would:
// bits come in file order, every byte past the end of the member's packed
// data (or of the file) reads as 0xFF filler, and get_bits(0) consumes
// nothing. Once a filler bit has been consumed, the data is used up. Internally the bits sit in a
// 64-bit buffer that is topped up a byte at a time from the buffered file,
// so that a decoder peeks up to 32 bits with one shift and refills once per
// several codes instead of once per byte.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace kavro::lha {

// The bit state of a stretch of fast decoding (BitReader::begin_fast): the
// buffer in locals, refilled once per code with one word load and no test.
// Only data bytes are at hand between from and limit + 8, so no bit taken
// in the stretch can be filler.
struct FastBits {
  uint64_t buffer;
  unsigned count;  // 10..64 between codes, at least kFastRefillBits after a refill
  const uint8_t* next;
  const uint8_t* limit;  // a refill may load at next while next <= limit
  const uint8_t* from;
};

// Bits buffered after FastBits::refill: any code, the position code and
// its extra bits (16 + 16 + 15) fit.
constexpr unsigned kFastRefillBits = 57;

constexpr unsigned kMaxGetBits = 16;  // get_bits takes 0..16 bits
// Bits that are always buffered between two operations: enough for any
// code plus its extra bits, so a decoder may peek this many without a test.
constexpr unsigned kPeekBits = 32;

class BitReader {
 public:
  // Starts reading at the file's current position (a member's data offset),
  // over data_bytes bytes of packed data.
  void init_bits(platform::ReadStream* in, uint64_t data_bytes = UINT64_MAX);

  // Whether more bits have been consumed than the packed data holds: those
  // came from filler, and what they decode to is not the member's. The
  // filler sits below the data bits in the buffer, and both counts grow
  // together as filler is added.
  bool data_used_up() const { return count_ < filler_bits_; }

  // Bits of the packed data that are certainly at hand: those buffered here
  // before any filler, and those of the file's buffered bytes that belong
  // to the data. At least this many can be consumed before any filler.
  uint64_t data_bits_at_hand() const {
    uint64_t bytes = in_->buffered_size();
    if (bytes > data_left_) bytes = data_left_;
    return (count_ > filler_bits_ ? count_ - filler_bits_ : 0) + 8 * bytes;
  }

  // The next n bits (0..kPeekBits) as a number, first bit most significant,
  // without consuming them. The double shift makes n = 0 yield 0.
  uint32_t peek_bits(unsigned n) const { return static_cast<uint32_t>((buffer_ >> (63 - n)) >> 1); }

  // Discards the next n bits (0..kPeekBits) and tops the buffer up again.
  void fill_bits(unsigned n) {
    buffer_ <<= n;
    count_ -= n;
    if (count_ < kPeekBits) refill();
  }

  // The next n bits (0..kPeekBits), consumed.
  uint32_t get_bits(unsigned n) {
    uint32_t value = peek_bits(n);
    fill_bits(n);
    return value;
  }

  // A stretch of fast decoding on a copy of the state, when at least 16
  // bytes of packed data lie in the file's buffer and no filler is
  // buffered; end_fast takes the state back.
  bool begin_fast(FastBits& f) const {
    if (at_end_) return false;
    uint64_t bytes = in_->buffered_size();
    if (bytes > data_left_) bytes = data_left_;
    if (bytes < 16) return false;
    f.buffer = buffer_;
    f.count = count_;
    f.next = f.from = in_->buffered_data();
    f.limit = f.next + bytes - 8;
    return true;
  }

  void end_fast(const FastBits& f) {
    // The bits below the count are those of the next byte, loaded whole
    // by the last refill; here they must be 0 again.
    buffer_ = f.buffer & (~uint64_t{0} << (64 - f.count));
    count_ = f.count;
    const auto used = static_cast<size_t>(f.next - f.from);
    in_->skip_buffered(used);
    data_left_ -= used;
    if (count_ < kPeekBits) refill();
  }

  // Bits buffered but not yet consumed; for the adaptive walks, which take
  // one bit per tree level and may go deeper than kPeekBits.
  uint64_t buffer() const { return buffer_; }

 private:
  // Tops the buffer up to at least 57 bits. A byte past the packed data or
  // that the file cannot give is 0xFF filler; once the file has ended it is
  // not asked again, since every further read would fail the same way (and
  // cost a system call each).
  void refill() {
    // Whole bytes at once while the file's buffer holds eight of them: the
    // first (64 - count_) / 8 go in behind the buffered bits, the bits of the
    // rest are masked off so that the bits below count_ stay 0.
    if (in_->buffered_size() >= 8 && data_left_ >= 8) {
      uint64_t next;
      std::memcpy(&next, in_->buffered_data(), sizeof next);
      if constexpr (std::endian::native == std::endian::little) next = __builtin_bswap64(next);
      unsigned bytes = (64 - count_) / 8;
      buffer_ |= (next >> count_) & (~uint64_t{0} << (64 - count_ - 8 * bytes));
      count_ += 8 * bytes;
      data_left_ -= bytes;
      in_->skip_buffered(bytes);
      return;
    }
    while (count_ <= 56) {
      int byte = at_end_ || data_left_ == 0 ? -1 : in_->getc();
      if (byte < 0) {
        at_end_ = true;
        byte = 0xFF;
        filler_bits_ += 8;
      } else {
        --data_left_;
      }
      buffer_ |= static_cast<uint64_t>(byte) << (56 - count_);
      count_ += 8;
    }
  }

  platform::ReadStream* in_ = nullptr;
  uint64_t buffer_ = 0;  // next bit in bit 63; the bits below count_ are 0
  unsigned count_ = 0;   // valid bits in buffer_, kPeekBits..64 between operations
  bool at_end_ = false;  // the data or the file has ended: only filler follows
  // Filler bits added to the buffer; more of them than count_ once one has
  // been consumed. Counting on past 4 GiB of filler is no concern: a member
  // stops at the first.
  unsigned filler_bits_ = 0;
  uint64_t data_left_ = UINT64_MAX;  // packed bytes not yet taken from the file
};

// Tops a fast stretch's buffer up to kFastRefillBits or more with the word
// at next: the whole bytes that fit are counted and passed; the bits of the
// byte after them land below the count, and are the same bits that the
// next refill puts there. Needs at least 8 bits buffered (the shift by
// count - 8 then stays in range, and a full buffer takes none).
[[gnu::always_inline]] inline void fast_refill(FastBits& f) {
  uint64_t word;
  std::memcpy(&word, f.next, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  f.buffer |= (word >> 8) >> (f.count - 8);
  const unsigned room = 64 - f.count;
  f.next += room >> 3;
  f.count += room & ~7u;
}

}  // namespace kavro::lha
