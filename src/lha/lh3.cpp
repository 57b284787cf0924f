#include "lha/lh3.h"

#include <cstring>

#include "lha/decoder.h"

namespace kavro::lha {

namespace {

constexpr unsigned kBlockCountBits = 16;
constexpr unsigned kCodeLengthBits = 4;      // a sent code length is this field + 1
constexpr unsigned kPositionLengthBits = 4;  // a sent position length as it stands
constexpr unsigned kSingleCheckAfter = 3;    // lengths 1, 1, 1 here mean one value follows
constexpr unsigned kSingleCodeBits = 9;
constexpr unsigned kSinglePositionBits = 7;

static_assert(kLh3PositionSymbols <= kAuxSymbols && kLh3CodeSymbols <= kCodeSymbols);

// A start length and the symbols at which the length grows by one.
struct FixedRow {
  uint8_t start_length;
  uint8_t step_count;
  uint8_t steps[7];
};

constexpr FixedRow fixed_rows[] = {
    {3, 5, {1, 4, 12, 24, 48}},          // -lh1-: 64 symbols of 3..8 bits
    {2, 7, {1, 1, 3, 6, 13, 31, 78}},    // -lh3-: 128 symbols of 2..9 bits
};

bool first_three_are_one(const uint8_t* lengths) {
  return lengths[0] == 1 && lengths[1] == 1 && lengths[2] == 1;
}

void read_lh3_code_lengths(Decoder& d) {
  BitReader& bits = d.bits;
  StaticTables& t = d.tables;
  for (unsigned s = 0; s < kLh3CodeSymbols; ++s) {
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
    load_fixed_positions(d, FixedPositions::kSecond);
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

}  // namespace

void load_fixed_positions(Decoder& d, FixedPositions which) {
  const FixedRow& row = fixed_rows[which == FixedPositions::kFirst ? 0 : 1];
  unsigned count = d.aux_count < kAuxSymbols ? d.aux_count : kAuxSymbols;
  unsigned length = row.start_length;
  unsigned step = 0;
  for (unsigned i = 0; i < count; ++i) {
    while (step < row.step_count && row.steps[step] == i) {
      ++length;
      ++step;
    }
    d.tables.aux_lengths[i] = static_cast<uint8_t>(length);
  }
}

unsigned fixed_read_position(Decoder& d, unsigned /*window_index*/) { return fixed_position(d, d.bits); }

int lh3_read_code(Decoder& d) {
  if (d.lh3_codes_left == 0) {
    d.lh3_codes_left = static_cast<uint16_t>(d.bits.get_bits(kBlockCountBits));
    read_lh3_code_lengths(d);
    read_lh3_position_lengths(d);
  }
  --d.lh3_codes_left;  // a count of 0 wraps: 65536 codes
  unsigned j = decode_symbol<kCodeLookupBits>(d.bits, d.tables, d.tables.code_lookup, d.tables.code_lengths,
                                              kLh3CodeSymbols);
  if (j == kLh3EscapeCode) j += d.bits.get_bits(kEscapeExtraBits);
  return static_cast<int>(j);
}

void lh3_start_method(Decoder& d) {
  d.bits.init_bits(d.archive_file);
  d.aux_count = kLh3PositionSymbols;
  d.lh3_codes_left = 0;
}

}  // namespace kavro::lha
