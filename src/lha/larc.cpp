#include "lha/larc.h"

#include <cstring>

#include "lha/code_loop.h"
#include "lha/decoder.h"

namespace kavro::lha {

namespace {

constexpr unsigned kLzsPositionBits = 11;
constexpr unsigned kLzsLengthBits = 4;
constexpr unsigned kLiteralBits = 8;
constexpr unsigned kLzsRingMask = kLzsRingBytes - 1;
constexpr unsigned kLz5RingMask = kLz5RingBytes - 1;
constexpr unsigned kFlagsPerByte = 8;
constexpr uint16_t kLz5LengthMask = 0x0F;      // low half of the second match byte
constexpr uint16_t kLz5HighPositionMask = 0xF0;  // position bits 8..11, in the high half
constexpr unsigned kLz5HighPositionScale = 16;

// The -lz5- preset history, by window index (ring position + 18).
constexpr unsigned kPresetRunsEnd = 18 + 256 * 13;      // each byte value 13 times
constexpr unsigned kPresetAscendingEnd = kPresetRunsEnd + 256;
constexpr unsigned kPresetDescendingEnd = kPresetAscendingEnd + 256;
constexpr unsigned kPresetZerosEnd = kPresetDescendingEnd + 128;
constexpr unsigned kPresetRunLength = 13;
static_assert(kPresetZerosEnd + 110 == kLz5RingBytes && kLz5RingBytes <= kWindowBytes);

// The next packed byte, or -1 once the data or the file has ended; the file
// is not asked again after that, each further read would fail the same way.
// -lz5- reads only the bytes it consumes, so a -1 is filler consumed.
int next_byte(Decoder& d) {
  if (d.larc.at_end) return -1;
  int c = d.larc.data_left == 0 ? -1 : d.archive_file->getc();
  if (c < 0) {
    d.larc.at_end = true;
    d.larc.data_left = 0;
  } else {
    --d.larc.data_left;
  }
  return c;
}

bool lz5_used_up(const Decoder& d, const BitReader&) { return d.larc.at_end; }

// Codes of at most three bytes each (a flag byte and a match) that the
// file's buffer holds.
uint32_t lz5_safe_codes(const Decoder& d, const BitReader&) {
  uint64_t bytes = d.archive_file->buffered_size();
  if (bytes > d.larc.data_left) bytes = d.larc.data_left;
  return d.larc.at_end ? 0 : static_cast<uint32_t>(bytes / 3);
}

// Items of at most 17 bits.
uint32_t lzs_safe_codes(const Decoder&, const BitReader& bits) {
  return static_cast<uint32_t>(bits.data_bits_at_hand() / (1 + kLzsPositionBits + kLzsLengthBits));
}

// A whole item is peeked and consumed at once: 1 + 8 bits for a literal,
// 1 + 11 + 4 for a match.
[[gnu::always_inline]] inline int lzs_read_code(Decoder& d, BitReader& bits) {
  constexpr unsigned kMatchBits = 1 + kLzsPositionBits + kLzsLengthBits;
  uint32_t item = bits.peek_bits(kMatchBits);
  if (item >> (kMatchBits - 1)) {
    bits.fill_bits(1 + kLiteralBits);
    return static_cast<int>((item >> (kMatchBits - 1 - kLiteralBits)) & 0xFF);
  }
  bits.fill_bits(kMatchBits);
  d.larc.match_position = static_cast<uint16_t>(item >> kLzsLengthBits);
  return static_cast<int>(kMatchCodeBase + (item & ((1u << kLzsLengthBits) - 1)));
}

[[gnu::always_inline]] inline unsigned lzs_read_position(Decoder& d, BitReader&, uint32_t window_index, uint32_t) {
  return (window_index - d.larc.match_position - (kLzsRingLead + 1)) & kLzsRingMask;
}

void lzs_start_method(Decoder& d) { d.bits.init_bits(d.archive_file, d.packed_size); }

// -lz5- reads whole bytes from the file and has no use for the bit reader.
[[gnu::always_inline]] inline int lz5_read_code(Decoder& d, BitReader&) {
  LarcState& s = d.larc;
  platform::ReadStream& in = *d.archive_file;
  // The usual case: a flag byte when one is due and the item's one or two
  // bytes, all in the file's buffer, taken without a call or an end test
  // per byte. Near the end of the buffer and of the file, byte by byte.
  constexpr size_t kMostBytes = 3;
  // (Once the data or the file has ended, data_left is 0.)
  if (s.data_left >= kMostBytes && in.buffered_size() >= kMostBytes) {
    const uint8_t* p = in.buffered_data();
    size_t used = 0;
    if (s.flags_left == 0) {
      s.flag_word = p[used++];
      s.flags_left = kFlagsPerByte;
    }
    --s.flags_left;
    int c;
    if ((s.flag_word & 1) != 0) {
      c = p[used++];
    } else {
      uint16_t second = p[used + 1];
      s.match_position = static_cast<uint16_t>(p[used] + (second & kLz5HighPositionMask) * kLz5HighPositionScale);
      c = static_cast<int>(kMatchCodeBase + (second & kLz5LengthMask));
      used += 2;
    }
    s.flag_word = static_cast<int16_t>(s.flag_word >> 1);
    in.skip_buffered(used);
    s.data_left -= used;
    return c;
  }
  if (s.flags_left == 0) {
    s.flag_word = static_cast<int16_t>(next_byte(d));
    s.flags_left = kFlagsPerByte;
  }
  --s.flags_left;
  int c = next_byte(d);
  if ((s.flag_word & 1) == 0) {
    // A byte of -1 enters the position as 0xFFFF, as the 16-bit sum has it.
    s.match_position = static_cast<uint16_t>(c);
    uint16_t second = static_cast<uint16_t>(next_byte(d));
    s.match_position = static_cast<uint16_t>(s.match_position + (second & kLz5HighPositionMask) * kLz5HighPositionScale);
    c = static_cast<int>(kMatchCodeBase + (second & kLz5LengthMask));
  }
  s.flag_word = static_cast<int16_t>(s.flag_word >> 1);  // arithmetic: -1 stays -1
  return c;
}

[[gnu::always_inline]] inline unsigned lz5_read_position(Decoder& d, BitReader&, uint32_t window_index, uint32_t) {
  return (window_index - d.larc.match_position - (kLz5RingLead + 1)) & kLz5RingMask;
}

void lz5_start_method(Decoder& d) {
  d.larc.flags_left = 0;
  d.larc.flag_word = 0;
  d.larc.at_end = false;
  d.larc.data_left = d.packed_size;
  uint8_t* w = d.window;
  // Ring positions 4078..4095 come first in the window and hold 0x00: the
  // first code of an archive that dumps the history copies them as zeros.
  std::memset(w, 0x00, kLz5RingLead);
  unsigned i = kLz5RingLead;
  for (unsigned value = 0; value < 256; ++value)
    for (unsigned r = 0; r < kPresetRunLength; ++r) w[i++] = static_cast<uint8_t>(value);
  for (unsigned value = 0; value < 256; ++value) w[i++] = static_cast<uint8_t>(value);
  for (unsigned value = 256; value-- > 0;) w[i++] = static_cast<uint8_t>(value);
  std::memset(w + kPresetDescendingEnd, 0x00, kPresetZerosEnd - kPresetDescendingEnd);
  std::memset(w + kPresetZerosEnd, 0x20, kLz5RingBytes - kPresetZerosEnd);
}

}  // namespace

constinit const DecodeMethod lzs_method =
    method_row<lzs_read_code, lzs_read_position, lzs_start_method, bits_used_up, lzs_safe_codes>();
constinit const DecodeMethod lz5_method =
    method_row<lz5_read_code, lz5_read_position, lz5_start_method, lz5_used_up, lz5_safe_codes>();

}  // namespace kavro::lha
