/*
 * Decodes a member block by block: each block header carries a code count and then the code and
 * position lengths, from which the lookup tables in d.tables are built. Code and position reads
 * then share those tables and one bit reader, so fields must be consumed in exactly stream order.
 */
#include "lha/lh3.h"

#include <cstring>

#include "lha/code_loop.h"
#include "lha/decoder.h"
#include "lha/fixed_positions.h"

namespace kavro::lha {

namespace {

constexpr unsigned kBlockCountBits = 16;
constexpr unsigned kCodeLengthBits = 4;      // a sent code length is this field + 1
constexpr unsigned kPositionLengthBits = 4;  // a sent position length as it stands
constexpr unsigned kSingleCheckAfter = 3;    // lengths 1, 1, 1 here mean one value follows
constexpr unsigned kSingleCodeBits = 9;
constexpr unsigned kSinglePositionBits = 7;

static_assert(kLh3CodeSymbols <= kCodeSymbols);

// Three 1-bit codes cannot coexist in a prefix code (3 * 1/2 > 1), so this pattern is free to
// serve as a marker.
bool first_three_are_one(const uint8_t* lengths) {
  return lengths[0] == 1 && lengths[1] == 1 && lengths[2] == 1;
}

void read_lh3_code_lengths(Decoder& d) {
  BitReader& bits = d.bits;
  StaticTables& t = d.tables;
  for (unsigned s = 0; s < kLh3CodeSymbols; ++s) {
    // A 0 bit alone means an unused symbol; 1 followed by 0110 gives length 7, so the range is 0
    // or 1..16.
    t.code_lengths[s] = static_cast<uint8_t>(bits.get_bits(1) ? bits.get_bits(kCodeLengthBits) + 1 : 0);
    if (s + 1 == kSingleCheckAfter && first_three_are_one(t.code_lengths)) {
      set_single_symbol(t, Lookup::kCode, kLh3CodeSymbols, bits.get_bits(kSingleCodeBits));
      return;
    }
  }
  build_lookup(t, Lookup::kCode, kLh3CodeSymbols);
}

void read_lh3_position_lengths(Decoder& d) {
  BitReader& bits = d.bits;
  StaticTables& t = d.tables;
  if (!bits.get_bits(1)) {
    // Fills only the lengths, so this path still needs the build_lookup below.
    load_fixed_positions(d, FixedPositions::kLh3Unsent);
  } else {
    for (unsigned s = 0; s < kLh3PositionSymbols; ++s) {
      t.aux_lengths[s] = static_cast<uint8_t>(bits.get_bits(kPositionLengthBits));
      if (s + 1 == kSingleCheckAfter && first_three_are_one(t.aux_lengths)) {
        set_single_symbol(t, Lookup::kAux, kLh3PositionSymbols, bits.get_bits(kSinglePositionBits));
        return;
      }
    }
  }
  build_lookup(t, Lookup::kAux, kLh3PositionSymbols);
}

// Once per block: kept out of the code loop, which it would only bloat.
[[gnu::noinline]] void read_block_header(Decoder& d) {
  d.block_codes_left = static_cast<uint16_t>(d.bits.get_bits(kBlockCountBits));
  read_lh3_code_lengths(d);
  read_lh3_position_lengths(d);
}

[[gnu::always_inline]] inline int lh3_read_code(Decoder& d, BitReader& bits) {
  count_block_code<read_block_header>(d, bits);
  unsigned j = decode_symbol<kCodeLookupBits>(bits, d.tables, d.tables.code_lookup, d.tables.code_lengths,
                                              kLh3CodeSymbols);
  // The extra bits are added to the symbol: 285 with extra bits 10 returns 295, and the largest
  // result is 540.
  if (j == kLh3EscapeCode) j += bits.get_bits(kEscapeExtraBits);
  return static_cast<int>(j);
}

void lh3_start_method(Decoder& d) {
  d.bits.init_bits(d.archive_file, d.packed_size);
  // Must be set before the first block header, because load_fixed_positions fills, and
  // fixed_read_position decodes over, aux_count symbols.
  d.aux_count = kLh3PositionSymbols;
  d.block_codes_left = 0;
}

}  // namespace

constinit const DecodeMethod lh3_method = method_row<lh3_read_code, fixed_read_position, lh3_start_method>();

}  // namespace kavro::lha
