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
// The longest match of -lh4- .. -lh7-: the last code, 509, less the
// length offset of 253.
constexpr uint32_t kMaxMatchLength = 256;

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
};

TableView view(StaticTables& t, Lookup table) {
  if (table == Lookup::kCode)
    return {t.code_lengths, kCodeSymbols, t.code_lookup, kCodeLookupBits};
  return {t.aux_lengths, kAuxSymbols, t.aux_lookup, kAuxLookupBits};
}

// A range of lookup entries given to one value.
void fill_entries(const TableView& v, uint32_t begin, uint32_t end, uint16_t value) {
  std::fill(v.lookup + begin, v.lookup + end, value);
}

void make_single(const TableView& v, unsigned symbol_count, uint16_t symbol) {
  std::memset(v.lengths, 0, symbol_count);
  fill_entries(v, 0, 1u << v.width, symbol);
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
  fill_entries(v, first[width + 1] >> shift, table_size, 0);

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
      if (first[length] < end) fill_entries(v, first[length], end, static_cast<uint16_t>(s));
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

unsigned walk_long_code(const StaticTables& tables, uint32_t rest, unsigned node, unsigned width,
                        unsigned alphabet, unsigned& used) {
  used = width;
  // A built table's walk meets a symbol by the longest code length; the
  // node bound and the 0 for a walk that does not only make sure of it.
  while (node >= alphabet && node < kTreeNodes && used < kMaxCodeLength) {
    node = (rest >> 31) ? tables.branch_one[node] : tables.branch_zero[node];
    rest <<= 1;
    ++used;
  }
  KAVRO_ASSUMED(node < alphabet);
  return node < alphabet ? node : 0;
}

unsigned decode_long_symbol(BitReader& bits, const StaticTables& tables, unsigned node,
                            unsigned width, unsigned alphabet) {
  unsigned used;
  unsigned symbol = walk_long_code(tables, bits.peek_bits(kPeekBits) << width, node, width, alphabet, used);
  bits.fill_bits(used);
  return symbol;
}

void build_fast_codes(StaticTables& t) {
  constexpr unsigned kWiden = kCodeLookupBits - kFastCodeBits;
  // One code each: a code of at most kFastCodeBits fills whole aligned runs
  // of 2^kWiden lookup entries (the empty entries of an incomplete code run
  // to the table's end), so the first entry of a run stands for all.
  for (unsigned i = 0; i < kFastCodeSize; ++i) {
    const unsigned symbol = t.code_lookup[i << kWiden];
    const unsigned length = symbol < kCodeSymbols ? t.code_lengths[symbol] : kMaxCodeLength + 1;
    uint32_t entry = kFastSlow;
    if (length <= kFastCodeBits) {
      entry = length | (symbol << kFastSymbolShift);
      entry |= symbol < kMatchCodeBase ? length << kFastFirstLengthShift : kFastMatch;
    }
    t.code_fast[i] = entry;
  }
  // A literal followed by a literal whose code fits in the rest of the
  // entry's bits: both in one entry. The entry of the rest may have become
  // a pair already; its first literal is still the one its bits begin with.
  constexpr uint32_t kNotLiteral = kFastMatch | kFastSlow;
  for (unsigned i = 0; i < kFastCodeSize; ++i) {
    const uint32_t entry = t.code_fast[i];
    if (entry & (kNotLiteral | kFastTwoLiterals)) continue;
    const unsigned first = entry & kFastLengthMask;
    const uint32_t next = t.code_fast[(i << first) & (kFastCodeSize - 1)];
    if (next & kNotLiteral) continue;
    const unsigned second = (next >> kFastFirstLengthShift) & 31;
    if (first + second > kFastCodeBits) continue;
    const uint32_t literal = (next >> kFastSymbolShift) & 0xFF;
    t.code_fast[i] = (first + second) | kFastTwoLiterals | (first << kFastFirstLengthShift) |
                     (entry & (0xFFu << kFastSymbolShift)) | (literal << (kFastSymbolShift + 8));
  }
}

void build_fast_positions(StaticTables& t, unsigned position_symbols) {
  for (unsigned i = 0; i < kAuxLookupSize; ++i) {
    const unsigned j = t.aux_lookup[i];
    // At most 16 code bits and 15 extra bits: one peek.
    t.position_fast[i] = j < position_symbols
                             ? static_cast<uint16_t>(j << 8 | (t.aux_lengths[j] + (j == 0 ? 0 : j - 1)))
                             : kFastPositionSlow;
  }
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
    build_fast_codes(d.tables);
    read_aux_lengths(d, PositionSymbols, PositionCountBits, false);
    build_fast_positions(d.tables, PositionSymbols);
  }

  [[gnu::always_inline]] static int read_code(Decoder& d, BitReader& bits) {
    count_block_code<read_block_header>(d, bits);
    const StaticTables& t = d.tables;
    return static_cast<int>(decode_symbol<kCodeLookupBits>(bits, t, t.code_lookup, t.code_lengths, kCodeSymbols));
  }

  // The bulk of a block: codes while the file's buffer holds packed data
  // for a refill, the window room for the longest match and a few bytes
  // more, and the block two codes or more. Neither end of input nor the
  // member's size can come up, so the per-code tests of the careful loop
  // go; a literal pair and its bits come in one entry, and a match with its
  // distance not shorter than a word is copied by words. True when a match
  // is left to the ring copy.
  static bool fast_codes(CodeRun& run, BitReader& bits, uint32_t& available_io, uint32_t end) {
    constexpr uint32_t kRoom = kMaxMatchLength + 2 * sizeof(uint64_t);
    uint32_t available = available_io;
    if (end - available <= kRoom) return false;
    FastBits f;
    if (!bits.begin_fast(f)) return false;
    Decoder& d = *run.decoder;
    const StaticTables& t = d.tables;
    uint8_t* const window = run.window;
    const uint32_t ring_size = run.ring_size;
    const uint32_t ring_mask = run.ring_mask;
    [[maybe_unused]] const uint32_t block_end = run.block_end;  // for the assumption
    const unsigned length_offset = static_cast<unsigned>(run.length_offset);
    const uint32_t distance_mask = d.window_size - 1u;
    const uint32_t fast_end = end - kRoom;
    unsigned codes = d.block_codes_left;
    bool match_left = false;
    auto peek = [&f](unsigned n) { return static_cast<uint32_t>((f.buffer >> (63 - n)) >> 1); };
    auto take = [&f](unsigned n) {
      f.buffer <<= n;
      f.count -= n;
    };
    while (available < fast_end && f.next <= f.limit && codes >= 2) {
      fast_refill(f);
      const uint32_t entry = t.code_fast[f.buffer >> (64 - kFastCodeBits)];
      if (!(entry & (kFastMatch | kFastSlow))) {
        // One literal or two: the second byte is written either way, into
        // the block's room, and counted only for a pair.
        const unsigned pair = (entry >> 8) & 1;
        window[available] = static_cast<uint8_t>(entry >> kFastSymbolShift);
        window[available + 1] = static_cast<uint8_t>(entry >> (kFastSymbolShift + 8));
        take(entry & kFastLengthMask);
        available += 1 + pair;
        codes -= 1 + pair;
        continue;
      }
      unsigned symbol;
      if (!(entry & kFastSlow)) {
        symbol = entry >> kFastSymbolShift;
        take(entry & kFastLengthMask);
      } else {
        symbol = t.code_lookup[peek(kCodeLookupBits)];
        if (symbol < kCodeSymbols) {
          take(t.code_lengths[symbol]);
        } else {
          unsigned used;
          symbol = walk_long_code(t, peek(kPeekBits) << kCodeLookupBits, symbol, kCodeLookupBits, kCodeSymbols, used);
          take(used);
        }
      }
      --codes;
      if (symbol < kMatchCodeBase) {
        window[available++] = static_cast<uint8_t>(symbol);
        continue;
      }
      const uint32_t length = symbol - length_offset;
      KAVRO_ASSUMED(length <= kMaxMatchLength);
      // The distance: 0 for symbol 0, else 2^(j - 1) plus j - 1 extra bits,
      // which is the extra bits behind the code with bit j - 1 set, all
      // but the low j bits cleared.
      const unsigned position = t.position_fast[peek(kAuxLookupBits)];
      uint32_t distance;
      if (position != kFastPositionSlow) {
        const unsigned j = position >> 8;
        distance = (peek(position & 0xFF) | ((1u << j) >> 1)) & ((1u << j) - 1);
        take(position & 0xFF);
      } else {
        unsigned used;
        const unsigned j = walk_long_code(t, peek(kPeekBits) << kAuxLookupBits, t.aux_lookup[peek(kAuxLookupBits)],
                                          kAuxLookupBits, PositionSymbols, used);
        take(used);
        const unsigned extra_bits = j == 0 ? 0 : j - 1;
        distance = ((1u << j) >> 1) + peek(extra_bits);
        take(extra_bits);
      }
      // As read_position, the repair of an -lh4- distance past its window
      // included.
      distance &= distance_mask;
      const uint32_t source = (available - distance - 1) & ring_mask;
      if (source + length > ring_size) {
        run.match_to_copy = true;
        run.match_length = length;
        run.match_source = source;
        match_left = true;
        break;
      }
      KAVRO_ASSUMED(available + length + sizeof(uint64_t) <= block_end);
      uint8_t* to = window + available;
      const uint8_t* from = window + source;
      available += length;
      if (distance + 1 >= sizeof(uint64_t)) {
        // Whole words, the last one running past the match into the room
        // (and reading up to a word past the ring, into the window's
        // slack): every word read lies before the one written, or in the
        // other half of the ring.
        copy_piece<sizeof(uint64_t)>(to, from);
        if (length > sizeof(uint64_t)) {
          uint8_t* const to_end = to + length;
          do {
            to += sizeof(uint64_t);
            from += sizeof(uint64_t);
            copy_piece<sizeof(uint64_t)>(to, from);
          } while (to + sizeof(uint64_t) < to_end);
        }
      } else {
        copy_forward(to, from, length);
      }
    }
    bits.end_fast(f);
    d.block_codes_left = static_cast<uint16_t>(codes);
    available_io = available;
    return match_left;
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
    return method_row<read_code, read_position, start_method, bits_used_up, safe_codes, fast_codes>();
  }
};

}  // namespace

constinit const DecodeMethod lh4_method = StaticShape<kPositionSymbols, kPositionCountBits>::row();
constinit const DecodeMethod lh5_method = StaticShape<kPositionSymbols, kPositionCountBits>::row();
constinit const DecodeMethod lh6_method = StaticShape<kLh6PositionSymbols, kWidePositionCountBits>::row();
constinit const DecodeMethod lh7_method = StaticShape<kLh7PositionSymbols, kWidePositionCountBits>::row();

}  // namespace kavro::lha
