#include "lha/static_huffman.h"

#include <algorithm>
#include <cstring>

#include "lha/assumption.h"
#include "lha/code_loop.h"
#include "lha/decoder.h"

namespace kavro::lha {

namespace {

constexpr uint32_t kCodeSpace = 1u << kMaxCodeLength;  // codes as left-aligned 16-bit numbers
constexpr unsigned kLengthFieldBits = 3;               // a code-length-code length, 7 = extended
constexpr unsigned kExtendedLength = 7;
// The extension's 1 bits are looked for in the 13 bits after the first
// three of a 16-bit window, so an all-ones input ends at length 20.
constexpr unsigned kExtensionWindowBits = 16;
constexpr unsigned kZeroRunAfter = 3;  // lengths stored before the 2-bit zero run
constexpr unsigned kZeroRunBits = 2;
constexpr unsigned kLengthCodeCountBits = 5;
constexpr unsigned kPositionCountBits = 4;      // -lh4-/-lh5-
constexpr unsigned kWidePositionCountBits = 5;  // -lh6-/-lh7-
constexpr unsigned kCodeCountBits = 9;
constexpr unsigned kBlockCountBits = 16;
constexpr unsigned kShortZeroRunBits = 4;   // code-length symbol 1: 3..18 zero lengths
constexpr unsigned kShortZeroRunBase = 3;
constexpr unsigned kLongZeroRunBits = 9;    // code-length symbol 2: 20..531 zero lengths
constexpr unsigned kLongZeroRunBase = 20;

// Every length index that read_aux_lengths can reach stays inside
// aux_lengths: at most 31 counted lengths, or the three before the zero run
// and the run itself.
static_assert((1u << kLengthCodeCountBits) - 1 <= kAuxSymbols);
static_assert(kZeroRunAfter + (1u << kZeroRunBits) - 1 <= kAuxSymbols);
static_assert((1u << kPositionCountBits) - 1 <= kAuxSymbols);
static_assert(kCodeSymbols <= kTreeNodes && kAuxSymbols <= kTreeNodes);

struct TableView {
  uint8_t* lengths;
  unsigned length_slots;
  uint16_t* lookup;
  unsigned width;
  uint8_t* lookup_bits;  // code_lookup_bits for the code table, else none
};

TableView view(StaticTables& t, Lookup table) {
  if (table == Lookup::kCode)
    return {t.code_lengths, kCodeSymbols, t.code_lookup, kCodeLookupBits, t.code_lookup_bits};
  return {t.aux_lengths, kAuxSymbols, t.aux_lookup, kAuxLookupBits, nullptr};
}

// A range of lookup entries given to one value, with the length that
// consuming it takes.
void fill_entries(const TableView& v, uint32_t begin, uint32_t end, uint16_t value, uint8_t bits) {
  std::fill(v.lookup + begin, v.lookup + end, value);
  if (v.lookup_bits != nullptr) std::fill(v.lookup_bits + begin, v.lookup_bits + end, bits);
}

void make_single(const TableView& v, unsigned symbol_count, uint16_t symbol) {
  std::memset(v.lengths, 0, symbol_count);
  fill_entries(v, 0, 1u << v.width, symbol, 0);
}

unsigned cut_count(const TableView& v, unsigned symbol_count) {
  return symbol_count < v.length_slots ? symbol_count : v.length_slots;
}

}  // namespace

bool set_single_symbol(StaticTables& tables, Lookup table, unsigned symbol_count, unsigned value) {
  TableView v = view(tables, table);
  symbol_count = cut_count(v, symbol_count);
  bool inside = value < symbol_count;  // else a repair of bad input: symbol 0
  make_single(v, symbol_count, static_cast<uint16_t>(inside ? value : 0));
  return inside;
}

bool build_lookup(StaticTables& tables, Lookup table, unsigned symbol_count) {
  TableView v = view(tables, table);
  symbol_count = cut_count(v, symbol_count);
  const unsigned width = v.width;
  const unsigned table_size = 1u << width;
  const unsigned shift = kMaxCodeLength - width;

  uint32_t count[kMaxCodeLength + 1] = {};
  for (unsigned s = 0; s < symbol_count; ++s) {
    unsigned length = v.lengths[s];
    if (length > kMaxCodeLength) {
      // Repair of bad input: no code is longer than 16 bits.
      make_single(v, symbol_count, 0);
      return false;
    }
    ++count[length];
  }

  // first[L]: the first code of length L; 32 bits wide, so that an overfull
  // code shows as a total above the code space instead of wrapping.
  uint32_t first[kMaxCodeLength + 2];
  first[1] = 0;
  for (unsigned length = 1; length <= kMaxCodeLength; ++length)
    first[length + 1] = first[length] + (count[length] << (kMaxCodeLength - length));
  uint32_t total = first[kMaxCodeLength + 1];
  if (total == 0 || total > kCodeSpace) {
    // Repair of bad input: no symbol, or more codes than the space holds.
    make_single(v, symbol_count, 0);
    return false;
  }

  uint32_t step[kMaxCodeLength + 1];
  for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
    if (length <= width) {
      first[length] >>= shift;
      step[length] = 1u << (width - length);
    } else {
      step[length] = 1u << (kMaxCodeLength - length);
    }
  }

  // Entries past the short codes hold the subtrees of the longer ones (or
  // nothing, for an incomplete code: they decode as symbol 0).
  uint16_t* lookup = v.lookup;
  // Empty entries read as symbol 0, with symbol 0's length.
  fill_entries(v, first[width + 1] >> shift, table_size, 0, v.lengths[0]);

  // The lengths are a prefix code from here on, so the ranges below stay in
  // the table and no walk meets a slot that already holds a symbol; the
  // masks and the node bound only keep that true for any input.
  unsigned next_node = symbol_count;
  for (unsigned s = 0; s < symbol_count; ++s) {
    unsigned length = v.lengths[s];
    if (length == 0) continue;
    if (length <= width) {
      // A prefix code keeps the range inside the table; the bound only
      // makes sure of it.
      uint32_t end = first[length] + step[length];
      KAVRO_ASSUMED(end <= table_size);
      if (end > table_size) end = table_size;
      if (first[length] < end) fill_entries(v, first[length], end, static_cast<uint16_t>(s), static_cast<uint8_t>(length));
      first[length] += step[length];
      continue;
    }
    uint32_t code = first[length];
    KAVRO_ASSUMED((code >> shift) < table_size);
    uint16_t* slot = &lookup[(code >> shift) & (table_size - 1)];
    for (unsigned bit = shift; bit > kMaxCodeLength - length; --bit) {
      if (*slot == 0) {
        KAVRO_ASSUMED(next_node < kTreeNodes);
        if (next_node >= kTreeNodes) {
          make_single(v, symbol_count, 0);
          return false;
        }
        tables.branch_zero[next_node] = 0;
        tables.branch_one[next_node] = 0;
        *slot = static_cast<uint16_t>(next_node++);
      } else if (*slot < symbol_count || *slot >= kTreeNodes) {
        KAVRO_ASSUMED(false);
        make_single(v, symbol_count, 0);
        return false;
      }
      slot = (code >> (bit - 1)) & 1 ? &tables.branch_one[*slot] : &tables.branch_zero[*slot];
    }
    *slot = static_cast<uint16_t>(s);
    first[length] += step[length];
  }
  return true;
}

unsigned decode_long_symbol(BitReader& bits, const StaticTables& tables, unsigned node,
                            unsigned width, unsigned alphabet) {
  uint32_t rest = bits.peek_bits(kPeekBits) << width;
  unsigned used = width;
  // A built table's walk meets a symbol by the longest code length; the
  // node bound and the 0 for a walk that does not only make sure of it.
  while (node >= alphabet && node < kTreeNodes && used < kMaxCodeLength) {
    node = (rest >> 31) ? tables.branch_one[node] : tables.branch_zero[node];
    rest <<= 1;
    ++used;
  }
  KAVRO_ASSUMED(node < alphabet);
  bits.fill_bits(used);
  return node < alphabet ? node : 0;
}

void read_aux_lengths(Decoder& d, unsigned symbol_count, unsigned field_width,
                      bool zero_run_after_third) {
  BitReader& bits = d.bits;
  StaticTables& t = d.tables;
  unsigned n = bits.get_bits(field_width);
  if (n == 0) {
    set_single_symbol(t, Lookup::kAux, symbol_count, bits.get_bits(field_width));
    return;
  }
  unsigned i = 0;
  while (i < n) {
    unsigned length = bits.peek_bits(kLengthFieldBits);
    if (length == kExtendedLength) {
      uint32_t window = bits.peek_bits(kExtensionWindowBits);
      for (uint32_t mask = 1u << (kExtensionWindowBits - kLengthFieldBits - 1); window & mask; mask >>= 1)
        ++length;
      // the three bits, the 1 bits and the 0 bit that ends them
      bits.fill_bits(kLengthFieldBits + (length - kExtendedLength) + 1);
    } else {
      bits.fill_bits(kLengthFieldBits);
    }
    t.aux_lengths[i++] = static_cast<uint8_t>(length);
    if (i == kZeroRunAfter && zero_run_after_third) {
      for (unsigned z = bits.get_bits(kZeroRunBits); z > 0; --z) t.aux_lengths[i++] = 0;
    }
  }
  for (; i < symbol_count; ++i) t.aux_lengths[i] = 0;
  build_lookup(t, Lookup::kAux, symbol_count);
}

void read_code_lengths(Decoder& d) {
  BitReader& bits = d.bits;
  StaticTables& t = d.tables;
  unsigned n = bits.get_bits(kCodeCountBits);
  if (n == 0) {
    set_single_symbol(t, Lookup::kCode, kCodeSymbols, bits.get_bits(kCodeCountBits));
    return;
  }
  // Lengths counted past the alphabet (a count of 511, a zero run beyond
  // 510) are read and dropped, as the auxiliary lengths past theirs are.
  std::memset(t.code_lengths, 0, sizeof t.code_lengths);
  unsigned i = 0;
  while (i < n) {
    unsigned c = decode_symbol<kAuxLookupBits>(bits, t, t.aux_lookup, t.aux_lengths, kLengthCodeSymbols);
    if (c == 0) {
      i += 1;
    } else if (c == 1) {
      i += bits.get_bits(kShortZeroRunBits) + kShortZeroRunBase;
    } else if (c == 2) {
      i += bits.get_bits(kLongZeroRunBits) + kLongZeroRunBase;
    } else {
      if (i < kCodeSymbols) t.code_lengths[i] = static_cast<uint8_t>(c - (kFirstLengthSymbol - 1));
      i += 1;
    }
  }
  build_lookup(t, Lookup::kCode, kCodeSymbols);
}

namespace {

// What tells the four methods apart: the position code's alphabet and the
// width of its count field. Their windows come from the method table.
template <unsigned PositionSymbols, unsigned PositionCountBits>
struct StaticShape {
  static_assert(PositionSymbols <= kAuxSymbols && (1u << PositionCountBits) - 1 <= kAuxSymbols);
  // The longest distance code (16 bits) and its extra bits stay within
  // one peek.
  static_assert(kMaxCodeLength + (PositionSymbols - 2) <= kPeekBits);

  // Once per block: kept out of the code loop, which it would only bloat.
  [[gnu::noinline]] static void read_block_header(Decoder& d) {
    d.block_codes_left = static_cast<uint16_t>(d.bits.get_bits(kBlockCountBits));
    read_aux_lengths(d, kLengthCodeSymbols, kLengthCodeCountBits, true);
    read_code_lengths(d);
    read_aux_lengths(d, PositionSymbols, PositionCountBits, false);
  }

  [[gnu::always_inline]] static int read_code(Decoder& d, BitReader& bits) {
    count_block_code<read_block_header>(d, bits);
    // decode_symbol, with the length taken by the lookup index alongside the
    // symbol rather than by the symbol once it is known.
    const StaticTables& t = d.tables;
    unsigned index = bits.peek_bits(kCodeLookupBits);
    unsigned symbol = t.code_lookup[index];
    if (symbol < kCodeSymbols) {
      bits.fill_bits(t.code_lookup_bits[index]);
      return static_cast<int>(symbol);
    }
    BitReader walk = bits;
    symbol = decode_long_symbol(walk, t, symbol, kCodeLookupBits, kCodeSymbols);
    bits = walk;
    return static_cast<int>(symbol);
  }

  [[gnu::always_inline]] static unsigned read_position(Decoder& d, BitReader& bits, uint32_t /*window_index*/,
                                                       uint32_t /*decoded*/) {
    const StaticTables& t = d.tables;
    unsigned j = t.aux_lookup[bits.peek_bits(kAuxLookupBits)];
    uint32_t extra;
    if (j < PositionSymbols) {
      // The usual short code: its bits and the distance bits behind it are
      // taken in one step.
      unsigned code_bits = t.aux_lengths[j];
      unsigned extra_bits = j == 0 ? 0 : j - 1;
      extra = bits.peek_bits(code_bits + extra_bits) & ((1u << extra_bits) - 1);
      bits.fill_bits(code_bits + extra_bits);
    } else {
      BitReader walk = bits;
      j = decode_long_symbol(walk, t, j, kAuxLookupBits, PositionSymbols);
      bits = walk;
      extra = j == 0 ? 0 : bits.get_bits(j - 1);
    }
    // 0 for symbol 0 (extra is 0 then), else 2^(j - 1) plus the extra bits:
    // without a branch, since short and long distances alternate at random.
    unsigned distance = ((1u << j) >> 1) + extra;
    // Repair of bad input: -lh4- symbol 13 reaches 8191, past its
    // 4096-byte window; the distance wraps within the window.
    return distance & (d.window_size - 1u);
  }

  // Codes that read no block header and take at most the longest code, the
  // longest position code and its extra bits each.
  static uint32_t safe_codes(const Decoder& d, const BitReader& bits) {
    constexpr unsigned kMostCodeBits = kMaxCodeLength + kMaxCodeLength + (PositionSymbols - 2);
    const uint64_t codes = bits.data_bits_at_hand() / kMostCodeBits;
    return codes < d.block_codes_left ? static_cast<uint32_t>(codes) : d.block_codes_left;
  }

  static void start_method(Decoder& d) {
    d.bits.init_bits(d.archive_file, d.packed_size);
    d.block_codes_left = 0;
  }

  static constexpr DecodeMethod row() {
    return method_row<read_code, read_position, start_method, bits_used_up, safe_codes>();
  }
};

}  // namespace

constinit const DecodeMethod lh4_method = StaticShape<kPositionSymbols, kPositionCountBits>::row();
constinit const DecodeMethod lh5_method = StaticShape<kPositionSymbols, kPositionCountBits>::row();
constinit const DecodeMethod lh6_method = StaticShape<kLh6PositionSymbols, kWidePositionCountBits>::row();
constinit const DecodeMethod lh7_method = StaticShape<kLh7PositionSymbols, kWidePositionCountBits>::row();

}  // namespace kavro::lha
