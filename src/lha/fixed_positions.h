// The static position code of -lh1- and -lh3-: a symbol of a Huffman code
// (fixed for -lh1-, sent or fixed per block for -lh3-), then 6 plain bits.
#pragma once

#include <cstdint>

#include "lha/adaptive_huffman.h"
#include "lha/bit_reader.h"
#include "lha/decoder.h"
#include "lha/static_huffman.h"

namespace kavro::lha {

constexpr unsigned kLh1PositionSymbols = 64;
constexpr unsigned kLh3PositionSymbols = 128;

// The two fixed rows of position code lengths.
enum class FixedPositions {
  kLh1,          // every -lh1- member: 64 symbols of 3..8 bits
  kLh3Unsent,    // an -lh3- block that sends no lengths: 128 symbols of 2..9 bits
};

// Fills aux_lengths[0 .. aux_count - 1] from a row.
void load_fixed_positions(Decoder& decoder, FixedPositions row);

// The position reader of both methods, over aux_count symbols.
inline unsigned fixed_read_position(Decoder& d, BitReader& bits, uint32_t /*window_index*/, uint32_t /*decoded*/) {
  unsigned j = decode_symbol<kAuxLookupBits>(bits, d.tables, d.tables.aux_lookup, d.tables.aux_lengths,
                                             d.aux_count < kAuxSymbols ? d.aux_count : kAuxSymbols);
  return (j << kPositionLowBits) + bits.get_bits(kPositionLowBits);
}

}  // namespace kavro::lha
