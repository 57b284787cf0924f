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
// other: a source that ends at most 7 bytes before the destination repeats
// the bytes just written and is copied byte by byte; any other source is
// copied in pieces of 8, 4, 2 and 1 bytes, each read whole before it is
// written, which gives the same bytes. Nothing beyond the length is
// written, since the bytes behind the match are still history.
inline void copy_forward(uint8_t* to, const uint8_t* from, uint32_t length) {
  if (from < to && to - from < 8) {
    for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
    return;
  }
  uint32_t i = 0;
  for (; i + 8 <= length; i += 8) copy_piece<8>(to + i, from + i);
  if (length & 4) {
    copy_piece<4>(to + i, from + i);
    i += 4;
  }
  if (length & 2) {
    copy_piece<2>(to + i, from + i);
    i += 2;
  }
  if (length & 1) to[i] = from[i];
}

// Decodes codes until the block is full, the member's size is reached
// (never passed) or a match is left to the ring copy. The counters live in
// locals: a byte stored into the window may alias any field, and would
// otherwise have them reloaded after every byte.
template <class Readers>
inline void run_codes_with(CodeRun& run, const Readers& readers) {
  Decoder& decoder = *run.decoder;
  uint8_t* const window = run.window;
  const uint32_t window_size = run.window_size;
  const uint32_t window_mask = run.window_mask;
  const uint32_t member_size = run.member_size;
  const int length_offset = run.length_offset;
  uint32_t available = run.available;
  uint32_t decoded = run.decoded;
  run.match_left = false;
  while (decoded < member_size) {
    *run.decoded_count = decoded;
    int code = readers.read_code(decoder);
    if (code <= 255) {
      window[available] = static_cast<uint8_t>(code);
      ++decoded;
      if (++available == window_size) break;
      continue;
    }
    uint32_t length = static_cast<uint32_t>(code - length_offset);
    // No match runs past the member's end: the bytes there are no part of
    // the member, and near a size of 4 GiB the count would wrap round to 0
    // and the member go on for another 4 GiB.
    if (length > member_size - decoded) length = member_size - decoded;
    unsigned distance = readers.read_position(decoder, available);
    uint32_t source = (available - distance - 1) & window_mask;
    if (available + length < window_size && source + length <= window_size) {
      // The whole match lies inside the window on both sides and ends
      // before the block does: no mask and no end test per byte.
      copy_forward(window + available, window + source, length);
      available += length;
      decoded += length;
      continue;
    }
    run.match_left = true;
    run.match_length = length;
    run.match_source = source;
    break;
  }
  run.available = available;
  run.decoded = decoded;
}

// A method's own readers, known when the loop is compiled.
template <int (*ReadCode)(Decoder&), unsigned (*ReadPosition)(Decoder&, unsigned)>
struct FixedReaders {
  int read_code(Decoder& d) const { return ReadCode(d); }
  unsigned read_position(Decoder& d, unsigned window_index) const { return ReadPosition(d, window_index); }
};

// The readers of any DecodeMethod row, called through its pointers.
struct RowReaders {
  const DecodeMethod* row;
  int read_code(Decoder& d) const { return row->read_code(d); }
  unsigned read_position(Decoder& d, unsigned window_index) const { return row->read_position(d, window_index); }
};

template <int (*ReadCode)(Decoder&), unsigned (*ReadPosition)(Decoder&, unsigned)>
inline void run_codes(CodeRun& run) {
  run_codes_with(run, FixedReaders<ReadCode, ReadPosition>{});
}

}  // namespace kavro::lha
