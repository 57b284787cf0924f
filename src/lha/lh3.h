// -lh3-: static Huffman codes in blocks over a 286-symbol alphabet, and the
// fixed position codes that -lh1- and -lh3- share.
#pragma once

#include <cstdint>

#include "lha/decoder.h"

namespace kavro::lha {

constexpr unsigned kLh3CodeSymbols = 286;
constexpr unsigned kLh3EscapeCode = 285;   // followed by 8 plain bits, as in -lh2-
constexpr unsigned kLh1PositionSymbols = 64;
constexpr unsigned kLh3PositionSymbols = 128;

// The two fixed rows of position code lengths.
enum class FixedPositions { kFirst, kSecond };  // -lh1-; -lh3- blocks that send none

// Fills aux_lengths[0 .. aux_count - 1] from a row.
void load_fixed_positions(Decoder& decoder, FixedPositions row);

// The static position reader of -lh1- and -lh3-: a symbol of aux_count,
// then 6 plain bits.
unsigned fixed_read_position(Decoder& decoder, unsigned window_index);

// Its body, over the bit reader given (the decoder's, or the block loop's
// copy of it).
inline unsigned fixed_position(Decoder& d, BitReader& bits) {
  unsigned j = decode_symbol<kAuxLookupBits>(bits, d.tables, d.tables.aux_lookup, d.tables.aux_lengths,
                                             d.aux_count < kAuxSymbols ? d.aux_count : kAuxSymbols);
  return (j << kPositionLowBits) + bits.get_bits(kPositionLowBits);
}

int lh3_read_code(Decoder& decoder);
void lh3_start_method(Decoder& decoder);

}  // namespace kavro::lha
