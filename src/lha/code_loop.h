// The inner loop of decoding a block: codes from a method, literals and
// matches into the window. method_row instantiates it with a method's own
// readers, which are then inlined instead of called for every code, and
// builds the method's whole DecodeMethod row around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lha/assumption.h"
#include "lha/decoder.h"

namespace kavro::lha {

// The decoding state of the member stream that the loop works on: the
// member's fixed values, set once when it is selected, and the counters the
// loop carries on from one block to the next.
struct CodeRun {
  Decoder* decoder = nullptr;
  uint8_t* window = nullptr;
  uint32_t window_size = 0;  // the dictionary: no distance reaches further
  uint32_t ring_size = 0;    // bytes of the window ring, a multiple of window_size
  uint32_t ring_mask = 0;
  uint32_t member_size = 0;
  int length_offset = 0;
  uint32_t available = 0;  // the window index written next
  uint32_t block_end = 0;  // the window index where the block ends
  uint32_t decoded = 0;    // member bytes produced
  // A match that the loop left to the stream's ring copy, because it
  // reaches the ring's edge or the end of the block: its bytes still to
  // copy and where they come from.
  bool match_to_copy = false;
  uint32_t match_length = 0;
  uint32_t match_source = 0;
  // The method consumed filler from beyond the packed data: the code it was
  // reading is not the member's, which ends before it.
  bool data_used_up = false;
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

using CodeReader = int (*)(Decoder&, BitReader&);
using PositionReader = unsigned (*)(Decoder&, BitReader&, uint32_t window_index, uint32_t decoded);
using DataCheck = bool (*)(const Decoder&, const BitReader&);
using SafeCodes = uint32_t (*)(const Decoder&, const BitReader&);

// A method's own loop for the bulk of a block, run before the careful one
// and again after each careful code (see static_huffman.cpp): it decodes
// codes while it can without the careful loop's tests, from the window
// index given on up to end at most, and tells whether it left a match to
// the ring copy.
using FastCodes = bool (*)(CodeRun&, BitReader&, uint32_t& available, uint32_t end);

inline bool bits_used_up(const Decoder&, const BitReader& bits) { return bits.data_used_up(); }
inline uint32_t no_safe_codes(const Decoder&, const BitReader&) { return 0; }

// Decodes codes until the block is full, the member's size is reached
// (never passed), the packed data is used up or a match is left to the ring
// copy. The counters live in locals, and the readers work on a copy of the
// decoder's bit reader: a byte stored into the window may alias any field,
// and would otherwise have them reloaded after every byte.
//
// SafeCodes tells how many codes can come before any of them could consume
// filler (or read a block header, whose size has no bound): those run
// without the data check, the others with it after every reading.
template <CodeReader ReadCode, PositionReader ReadPosition, DataCheck DataUsedUp = bits_used_up,
          SafeCodes Safe = no_safe_codes, FastCodes Fast = nullptr>
void run_codes(CodeRun& run) {
  Decoder& decoder = *run.decoder;
  BitReader bits = decoder.bits;
  uint8_t* const window = run.window;
  [[maybe_unused]] const uint32_t window_size = run.window_size;  // for the assumption
  const uint32_t ring_size = run.ring_size;
  const uint32_t ring_mask = run.ring_mask;
  const int length_offset = run.length_offset;
  const uint32_t start = run.available;
  uint32_t available = start;
  run.match_to_copy = false;
  // The loop keeps only the window index; the bytes decoded are start +
  // available, and it ends at the block's end or where the member's size is
  // reached, whichever is first.
  const uint32_t member_left = run.member_size - run.decoded;
  const uint32_t block_end = run.block_end;
  const uint32_t end = member_left < block_end - start ? start + member_left : block_end;
  // One code; false when the loop is to stop.
  auto step = [&]<bool Checked>() __attribute__((always_inline)) -> bool {
    int code = ReadCode(decoder, bits);
    if (Checked && DataUsedUp(decoder, bits)) {
      run.data_used_up = true;
      return false;
    }
    if (code <= 255) {
      window[available++] = static_cast<uint8_t>(code);
      return true;
    }
    uint32_t length = static_cast<uint32_t>(code - length_offset);
    // No match runs past the member's end: the bytes there are no part of
    // the member, and near a size of 4 GiB the count would wrap round to 0
    // and the member go on for another 4 GiB.
    const uint32_t left = member_left - (available - start);
    if (length > left) length = left;
    unsigned distance = ReadPosition(decoder, bits, available, run.decoded + (available - start));
    if (Checked && DataUsedUp(decoder, bits)) {
      run.data_used_up = true;
      return false;
    }
    // Every method's distances stay within its dictionary, and the ring
    // holds the dictionary behind every byte: the fast copy below needs no
    // other bound than the ring's edge.
    KAVRO_ASSUMED(distance < window_size);
    uint32_t source = (available - distance - 1) & ring_mask;
    if (available + length < block_end && source + length <= ring_size) {
      // The whole match lies inside the ring on both sides and ends before
      // the block does: no mask and no end test per byte.
      copy_forward(window + available, window + source, length);
      available += length;
      return true;
    }
    run.match_to_copy = true;
    run.match_length = length;
    run.match_source = source;
    return false;
  };
  while (available < end) {
    uint32_t most_safe = UINT32_MAX;
    if constexpr (Fast != nullptr) {
      if (Fast(run, bits, available, end) || available >= end) break;
      // One careful code, then the fast loop again.
      most_safe = 1;
    }
    // Every code gives at least one byte, so a stretch of that many bytes
    // holds no more codes than are safe.
    uint32_t safe = Safe(decoder, bits);
    if (safe > most_safe) safe = most_safe;
    const uint32_t safe_end = safe < end - available ? available + safe : end;
    bool stopped = false;
    while (available < safe_end) {
      if (!step.template operator()<false>()) {
        stopped = true;
        break;
      }
    }
    if (stopped || available >= end || !step.template operator()<true>()) break;
  }
  KAVRO_ASSUMED(!DataUsedUp(decoder, bits) || run.data_used_up);
  decoder.bits = bits;
  run.decoded += available - start;
  run.available = available;
}

// A reader called by hand, through the decoder's own bit reader.
template <CodeReader ReadCode>
int code_by_hand(Decoder& decoder) {
  return ReadCode(decoder, decoder.bits);
}

template <PositionReader ReadPosition>
unsigned position_by_hand(Decoder& decoder, uint32_t window_index, uint32_t decoded) {
  return ReadPosition(decoder, decoder.bits, window_index, decoded);
}

// A method's whole row, of its two readers, its start, its data check and
// its count of safe codes.
template <CodeReader ReadCode, PositionReader ReadPosition, void (*Start)(Decoder&),
          DataCheck DataUsedUp = bits_used_up, SafeCodes Safe = no_safe_codes, FastCodes Fast = nullptr>
constexpr DecodeMethod method_row() {
  return {Start, run_codes<ReadCode, ReadPosition, DataUsedUp, Safe, Fast>, code_by_hand<ReadCode>,
          position_by_hand<ReadPosition>};
}

// For the readers of the methods that send their codes in blocks: counts
// one code, reading the next block's header first when the block is used
// up. The header is read through the decoder's own bit reader, so the
// reader's copy is handed over and taken back.
template <void (*ReadHeader)(Decoder&)>
[[gnu::always_inline]] inline void count_block_code(Decoder& d, BitReader& bits) {
  if (d.block_codes_left == 0) {
    d.bits = bits;
    ReadHeader(d);
    bits = d.bits;
  }
  --d.block_codes_left;  // a count of 0 wraps: 65536 codes
}

}  // namespace kavro::lha
