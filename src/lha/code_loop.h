// The inner loop of decoding a block: codes from a method, literals and
// matches into the window. The member stream runs it; each decoded method
// instantiates it with its own readers (the run_codes operation of its
// DecodeMethod row), so that they are inlined instead of called through
// the row's pointers for every code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lha/decoder.h"

namespace kavro::lha {

// What the loop needs of the member stream, and what it hands back.
struct CodeRun {
  Decoder* decoder = nullptr;
  uint8_t* window = nullptr;
  uint32_t window_size = 0;
  uint32_t window_mask = 0;
  uint32_t member_size = 0;
  int length_offset = 0;
  uint32_t* decoded_count = nullptr;  // the stream's, current before each code
  uint32_t available = 0;             // in and out: the window index written next
  uint32_t decoded = 0;               // in and out: member bytes produced
  // Out: a match that the loop left to the stream's ring copy, because it
  // reaches the ring's edge or the end of the block.
  bool match_left = false;
  uint32_t match_length = 0;
  uint32_t match_source = 0;
};

template <size_t N>
inline void copy_piece(uint8_t* to, const uint8_t* from) {
  uint8_t piece[N];
  std::memcpy(piece, from, N);
  std::memcpy(to, piece, N);
}

// Copies length bytes forward, with the result of a copy one byte after the
// other. A source less than 8 bytes before or after the destination is
// copied byte by byte (before it, the match repeats the bytes just
// written). Any other source is copied in pieces of 8 bytes, each read
// whole before it is written, the last piece ending at the match's end and
// so writing a few bytes again with the same values; a match shorter than
// 8 bytes takes two pieces of 4 or 2 bytes the same way. Nothing beyond the
// length is written, since the bytes behind the match are still history.
inline void copy_forward(uint8_t* to, const uint8_t* from, uint32_t length) {
  if ((from < to ? to - from : from - to) < 8) {
    for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
    return;
  }
  if (length >= 8) {
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8) copy_piece<8>(to + i, from + i);
    if (i < length) copy_piece<8>(to + length - 8, from + length - 8);
  } else if (length >= 4) {
    copy_piece<4>(to, from);
    copy_piece<4>(to + length - 4, from + length - 4);
  } else if (length >= 2) {
    copy_piece<2>(to, from);
    copy_piece<2>(to + length - 2, from + length - 2);
  } else if (length == 1) {
    to[0] = from[0];
  }
}

// The loop of run_codes_with, over the bit reader it is given.
template <class Readers>
inline void run_codes_over(CodeRun& run, const Readers& readers, BitReader& bits) {
  Decoder& decoder = *run.decoder;
  uint8_t* const window = run.window;
  const uint32_t window_size = run.window_size;
  const uint32_t window_mask = run.window_mask;
  const uint32_t member_size = run.member_size;
  const int length_offset = run.length_offset;
  uint32_t available = run.available;
  run.match_left = false;
  // Every byte written counts once in both, so decoded stays lead +
  // available and the loop keeps only the window index; it ends at the
  // block's end or where the member's size is reached, whichever is first.
  const uint32_t lead = run.decoded - available;
  const uint32_t member_until = member_size - lead;  // may lie beyond the window
  const uint32_t end = member_until < window_size ? member_until : window_size;
  while (available < end) {
    if constexpr (Readers::kReadsCount) *run.decoded_count = lead + available;
    int code = readers.read_code(decoder, bits);
    if (code <= 255) {
      window[available++] = static_cast<uint8_t>(code);
      continue;
    }
    uint32_t length = static_cast<uint32_t>(code - length_offset);
    // No match runs past the member's end: the bytes there are no part of
    // the member, and near a size of 4 GiB the count would wrap round to 0
    // and the member go on for another 4 GiB.
    if (length > member_until - available) length = member_until - available;
    unsigned distance = readers.read_position(decoder, bits, available);
    uint32_t source = (available - distance - 1) & window_mask;
    if (available + length < window_size && source + length <= window_size) {
      // The whole match lies inside the window on both sides and ends
      // before the block does: no mask and no end test per byte.
      copy_forward(window + available, window + source, length);
      available += length;
      continue;
    }
    run.match_left = true;
    run.match_length = length;
    run.match_source = source;
    break;
  }
  run.available = available;
  run.decoded = lead + available;
  *run.decoded_count = run.decoded;
}

// Decodes codes until the block is full, the member's size is reached
// (never passed) or a match is left to the ring copy. The counters live in
// locals: a byte stored into the window may alias any field, and would
// otherwise have them reloaded after every byte. A method's own readers
// work on a copy of the bit reader in the loop, for the same reason.
template <class Readers>
inline void run_codes_with(CodeRun& run, const Readers& readers) {
  if constexpr (Readers::kOwnBits) {
    BitReader bits = run.decoder->bits;
    run_codes_over(run, readers, bits);
    run.decoder->bits = bits;
  } else {
    run_codes_over(run, readers, run.decoder->bits);
  }
}

// A method's own readers, known when the loop is compiled. They take the
// loop's bit reader and hand it to the decoder's before anything out of
// line reads it; none of them looks at decoded_count.
template <int (*ReadCode)(Decoder&, BitReader&), unsigned (*ReadPosition)(Decoder&, BitReader&, unsigned)>
struct FixedReaders {
  static constexpr bool kOwnBits = true;
  static constexpr bool kReadsCount = false;
  int read_code(Decoder& d, BitReader& bits) const { return ReadCode(d, bits); }
  unsigned read_position(Decoder& d, BitReader& bits, unsigned window_index) const {
    return ReadPosition(d, bits, window_index);
  }
};

// The readers of any DecodeMethod row, called through its pointers, with
// the decoder's own bit reader and decoded_count kept current.
struct RowReaders {
  static constexpr bool kOwnBits = false;
  static constexpr bool kReadsCount = true;
  const DecodeMethod* row;
  int read_code(Decoder& d, BitReader&) const { return row->read_code(d); }
  unsigned read_position(Decoder& d, BitReader&, unsigned window_index) const {
    return row->read_position(d, window_index);
  }
};

template <int (*ReadCode)(Decoder&, BitReader&), unsigned (*ReadPosition)(Decoder&, BitReader&, unsigned)>
inline void run_codes(CodeRun& run) {
  run_codes_with(run, FixedReaders<ReadCode, ReadPosition>{});
}

}  // namespace kavro::lha
