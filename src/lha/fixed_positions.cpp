#include "lha/fixed_positions.h"

namespace kavro::lha {

namespace {

// A start length and the symbols at which the length grows by one.
struct FixedRow {
  uint8_t start_length;
  uint8_t step_count;
  uint8_t steps[7];
};

// By FixedPositions.
constexpr FixedRow fixed_rows[] = {
    {3, 5, {1, 4, 12, 24, 48}},          // -lh1-
    {2, 7, {1, 1, 3, 6, 13, 31, 78}},    // -lh3-
};

static_assert(kLh3PositionSymbols <= kAuxSymbols && kLh1PositionSymbols <= kAuxSymbols);

}  // namespace

void load_fixed_positions(Decoder& d, FixedPositions which) {
  const FixedRow& row = fixed_rows[which == FixedPositions::kLh1 ? 0 : 1];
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

}  // namespace kavro::lha
