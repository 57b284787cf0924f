#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "lha/decoder.h"
#include "lha/static_huffman.h"
#include "support/bit_text.h"
#include "support/decoder_harness.h"

namespace kavro::lha {
namespace {

using test::BitText;
using test::DecoderHarness;
using test::kLh4;
using test::kLh5;

std::unique_ptr<DecoderHarness> harness(const BitText& bits, unsigned method = kLh5) {
  return test::harness(method, bits);
}

// Canonical codes written independently of the builder: by length, then by
// symbol, each length's first code following the shorter ones.
std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
  std::vector<uint32_t> codes(lengths.size());
  uint32_t code = 0;
  for (unsigned length = 1; length <= 16; ++length) {
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] == length) codes[s] = code++;
    code <<= 1;
  }
  return codes;
}

struct CodeCase {
  const char* name;
  Lookup table;
  std::vector<uint8_t> lengths;
};

std::vector<uint8_t> repeat(std::initializer_list<std::pair<unsigned, uint8_t>> runs) {
  std::vector<uint8_t> v;
  for (auto [count, length] : runs) v.insert(v.end(), count, length);
  return v;
}

// Every symbol of a code decodes from its canonical code and consumes
// exactly its length: a marker written after it comes next.
TEST(BuildLookup, EverySymbolDecodesFromItsCanonicalCode) {
  const CodeCase cases[] = {
      {"code: all lengths 9", Lookup::kCode, repeat({{256, 9}, {254, 9}})},
      {"code: up to 12 bits, no tree", Lookup::kCode, repeat({{2, 2}, {3, 4}, {60, 8}, {200, 12}})},
      {"code: lengths up to 16", Lookup::kCode,
       repeat({{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10}, {1, 11},
               {1, 12}, {1, 13}, {1, 14}, {1, 15}, {2, 16}})},
      {"code: incomplete, long", Lookup::kCode, repeat({{3, 0}, {20, 13}, {7, 0}, {40, 16}})},
      {"aux: 19 lengths", Lookup::kAux, {2, 3, 3, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 9, 10, 10}},
      {"aux: lengths up to 16", Lookup::kAux, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16}},
      {"aux: 128 of 7 bits", Lookup::kAux, repeat({{128, 7}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto codes = canonical_codes(c.lengths);
    BitText bits;
    for (size_t s = 0; s < c.lengths.size(); ++s)
      if (c.lengths[s] > 0) bits.field(codes[s], c.lengths[s]).field(0x5A, 8);
    auto h = harness(bits);
    StaticTables& t = h->decoder.tables;
    uint8_t* lengths = c.table == Lookup::kCode ? t.code_lengths : t.aux_lengths;
    std::copy(c.lengths.begin(), c.lengths.end(), lengths);
    ASSERT_TRUE(build_lookup(t, c.table, static_cast<unsigned>(c.lengths.size())));
    for (size_t s = 0; s < c.lengths.size(); ++s) {
      if (c.lengths[s] == 0) continue;
      unsigned got = c.table == Lookup::kCode
                         ? decode_symbol<kCodeLookupBits>(h->decoder.bits, t, t.code_lookup, t.code_lengths,
                                                          static_cast<unsigned>(c.lengths.size()))
                         : decode_symbol<kAuxLookupBits>(h->decoder.bits, t, t.aux_lookup, t.aux_lengths,
                                                         static_cast<unsigned>(c.lengths.size()));
      ASSERT_EQ(got, s);
      ASSERT_EQ(h->decoder.bits.get_bits(8), 0x5Au) << "symbol " << s;
    }
  }
}

TEST(BuildLookup, ShortCodesFillTheWholeTableWithoutNodes) {
  auto h = harness(BitText());
  StaticTables& t = h->decoder.tables;
  std::fill(std::begin(t.branch_zero), std::end(t.branch_zero), 0xBEEF);
  for (unsigned s = 0; s < 256; ++s) t.aux_lengths[s % 128] = 7;  // 128 codes of 7 bits
  ASSERT_TRUE(build_lookup(t, Lookup::kAux, 128));
  for (unsigned e = 0; e < kAuxLookupSize; ++e) ASSERT_EQ(t.aux_lookup[e], e / 2);
  for (unsigned n = 0; n < kTreeNodes; ++n) ASSERT_EQ(t.branch_zero[n], 0xBEEF);
}

TEST(BuildLookup, LongCodesHangBelowTheEntriesPastTheShortOnes) {
  auto h = harness(BitText());
  StaticTables& t = h->decoder.tables;
  // Symbol 0 (1 bit) fills entries 0..2047 and symbol 1 (2 bits)
  // 2048..3071; the two 16-bit codes hang four levels below entry 3072.
  std::fill(std::begin(t.code_lengths), std::end(t.code_lengths), 0);
  t.code_lengths[0] = 1;
  t.code_lengths[1] = 2;
  t.code_lengths[2] = 16;
  t.code_lengths[3] = 16;
  ASSERT_TRUE(build_lookup(t, Lookup::kCode, kCodeSymbols));
  EXPECT_EQ(t.code_lookup[0], 0);
  EXPECT_EQ(t.code_lookup[2047], 0);
  EXPECT_EQ(t.code_lookup[2048], 1);
  EXPECT_EQ(t.code_lookup[3071], 1);
  EXPECT_EQ(t.code_lookup[3072], kCodeSymbols);  // the first tree node
  EXPECT_EQ(t.code_lookup[3073], 0);             // past the last code: cleared
  unsigned node = kCodeSymbols;
  for (int level = 0; level < 3; ++level) node = t.branch_zero[node];
  EXPECT_EQ(t.branch_zero[node], 2);
  EXPECT_EQ(t.branch_one[node], 3);
}

// Lengths that are no prefix code leave the one-symbol code of symbol 0,
// which costs no bits, and never a write outside the tables.
TEST(BuildLookup, CorruptLengthsGiveSymbolZeroWithoutBits) {
  const CodeCase cases[] = {
      {"overfull code table", Lookup::kCode, repeat({{5, 2}})},
      {"overfull with long codes", Lookup::kCode, repeat({{2, 1}, {508, 16}})},
      {"every symbol at 16 bits and two more short", Lookup::kCode, repeat({{2, 1}, {1, 2}, {507, 16}})},
      {"length 17", Lookup::kAux, {1, 2, 17}},
      {"length 20", Lookup::kAux, repeat({{19, 20}})},
      {"no symbol", Lookup::kCode, repeat({{510, 0}})},
      {"no symbol, aux", Lookup::kAux, repeat({{14, 0}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = harness(BitText().bits("1011 0010 1110 0001"));
    StaticTables& t = h->decoder.tables;
    uint8_t* lengths = c.table == Lookup::kCode ? t.code_lengths : t.aux_lengths;
    std::copy(c.lengths.begin(), c.lengths.end(), lengths);
    EXPECT_FALSE(build_lookup(t, c.table, static_cast<unsigned>(c.lengths.size())));
    unsigned got = c.table == Lookup::kCode
                       ? decode_symbol<kCodeLookupBits>(h->decoder.bits, t, t.code_lookup, t.code_lengths,
                                                        static_cast<unsigned>(c.lengths.size()))
                       : decode_symbol<kAuxLookupBits>(h->decoder.bits, t, t.aux_lookup, t.aux_lengths,
                                                       static_cast<unsigned>(c.lengths.size()));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(h->decoder.bits.peek_bits(16), 0xB2E1u);
  }
}

// The -lh4- .. -lh7- fast entries: each one gives what the 12-bit lookup
// gives for its bits, one literal or two, a match code, or the slow entry
// for a longer code; the empty entries of an incomplete code (symbol 0)
// included.
TEST(BuildFastCodes, EntriesDecodeAsTheLookup) {
  const struct {
    const char* name;
    std::vector<uint8_t> lengths;
    int single;  // >= 0: set_single_symbol with this value instead
  } cases[] = {
      {"complete, short and long codes", repeat({{2, 2}, {1, 3}, {2, 4}, {1, 16}, {1, 16}}), -1},
      {"incomplete: empty entries are symbol 0", {3, 3, 4}, -1},
      {"every symbol at 9 bits", repeat({{510, 9}}), -1},
      {"overfull", repeat({{5, 2}}), -1},
      {"single symbol", {}, 7},
      {"single symbol outside the alphabet", {}, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = harness(BitText());
    StaticTables& t = h->decoder.tables;
    std::fill(std::begin(t.code_lengths), std::end(t.code_lengths), 5);  // stale lengths of a block before
    std::fill(std::begin(t.code_fast), std::end(t.code_fast), kFastTwoLiterals | 9);
    if (c.single >= 0) {
      set_single_symbol(t, Lookup::kCode, kCodeSymbols, static_cast<unsigned>(c.single));
    } else {
      std::fill(std::begin(t.code_lengths), std::end(t.code_lengths), 0);
      std::copy(c.lengths.begin(), c.lengths.end(), t.code_lengths);
      build_lookup(t, Lookup::kCode, kCodeSymbols);
    }
    build_fast_codes(t);
    unsigned pairs = 0;
    for (unsigned i = 0; i < kFastCodeSize; ++i) {
      SCOPED_TRACE(i);
      const uint32_t e = t.code_fast[i];
      const unsigned s1 = t.code_lookup[i << (kCodeLookupBits - kFastCodeBits)];
      if (e & kFastSlow) {
        ASSERT_TRUE(s1 >= kCodeSymbols || t.code_lengths[s1] > kFastCodeBits);
        continue;
      }
      ASSERT_LT(s1, kCodeSymbols);
      const unsigned l1 = t.code_lengths[s1];
      if (e & kFastMatch) {
        ASSERT_EQ(e >> kFastSymbolShift, s1);
        ASSERT_EQ(e & kFastLengthMask, l1);
        continue;
      }
      ASSERT_EQ((e >> kFastSymbolShift) & 0xFF, s1);
      ASSERT_EQ((e >> kFastFirstLengthShift) & 31, l1);
      if (e & kFastTwoLiterals) {
        ++pairs;
        const unsigned s2 = t.code_lookup[((i << l1) & (kFastCodeSize - 1)) << (kCodeLookupBits - kFastCodeBits)];
        ASSERT_LT(s2, kMatchCodeBase);
        ASSERT_EQ(e >> (kFastSymbolShift + 8), s2);
        ASSERT_EQ(e & kFastLengthMask, l1 + t.code_lengths[s2]);
        ASSERT_LE(e & kFastLengthMask, kFastCodeBits);
      } else {
        ASSERT_EQ(e & kFastLengthMask, l1);
      }
    }
    // Two literals of 2 bits each come in pairs.
    if (c.lengths.size() > 2 && c.lengths[0] == 2 && c.lengths[1] == 2) {
      EXPECT_GT(pairs, 0u);
    }
  }
}

// Header fields, for crafting blocks.
BitText& single_length_code(BitText& b, unsigned value) { return b.field(0, 5).field(value, 5); }
BitText& single_code(BitText& b, unsigned value) { return b.field(0, 9).field(value, 9); }
BitText& single_position(BitText& b, unsigned value) { return b.field(0, 4).field(value, 4); }

TEST(ReadAuxLengths, ExtendedLengthsSevenAndEight) {
  // Five lengths: 3, 7 (1110), 8 (11110), zero run of 0, 0, 6.
  BitText b;
  b.field(5, 5).bits("011 1110 11110").bits("00").bits("000 110").field(0x3C, 8);
  auto h = harness(b);
  read_aux_lengths(h->decoder, kLengthCodeSymbols, 5, true);
  const uint8_t* l = h->decoder.tables.aux_lengths;
  EXPECT_EQ(l[0], 3);
  EXPECT_EQ(l[1], 7);
  EXPECT_EQ(l[2], 8);
  EXPECT_EQ(l[3], 0);
  EXPECT_EQ(l[4], 6);
  for (unsigned i = 5; i < kLengthCodeSymbols; ++i) EXPECT_EQ(l[i], 0) << i;
  EXPECT_EQ(h->decoder.bits.get_bits(8), 0x3Cu);
}

TEST(ReadAuxLengths, ZeroRunAfterTheThirdLengthCountsTowardTheTotal) {
  // Six lengths: 1, 2, 3, then a run of 2 zeros, then one more length 3.
  BitText b;
  b.field(6, 5).bits("001 010 011").field(2, 2).bits("011").field(0x3C, 8);
  auto h = harness(b);
  read_aux_lengths(h->decoder, kLengthCodeSymbols, 5, true);
  const uint8_t* l = h->decoder.tables.aux_lengths;
  EXPECT_EQ((std::vector<int>{l[0], l[1], l[2], l[3], l[4], l[5], l[6]}), (std::vector<int>{1, 2, 3, 0, 0, 3, 0}));
  EXPECT_EQ(h->decoder.bits.get_bits(8), 0x3Cu);
}

// The 2-bit zero run of the code-length code follows the third length
// only: a list of one or two lengths has none, a list of exactly three has
// one even though no length follows it, and its zeros may carry the index
// past the count.
TEST(ReadAuxLengths, ZeroRunOnlyOnceThreeLengthsAreSent) {
  const struct {
    const char* what;
    unsigned count;
    const char* fields;  // the lengths and the zero run, if any
    std::vector<int> lengths;
  } cases[] = {
      {"one length", 1, "001", {1, 0, 0, 0, 0, 0}},
      {"two lengths", 2, "001 001", {1, 1, 0, 0, 0, 0}},
      {"three lengths, a run of none", 3, "001 010 010 00", {1, 2, 2, 0, 0, 0}},
      {"three lengths, a run of two", 3, "001 010 010 10", {1, 2, 2, 0, 0, 0}},
      {"a run of three counts toward seven lengths", 7, "010 010 010 11 010", {2, 2, 2, 0, 0, 0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BitText b;
    b.field(c.count, 5).bits(c.fields).field(0x3C, 8);
    auto h = harness(b);
    std::fill(std::begin(h->decoder.tables.aux_lengths), std::end(h->decoder.tables.aux_lengths), 9);
    read_aux_lengths(h->decoder, kLengthCodeSymbols, 5, true);
    const uint8_t* l = h->decoder.tables.aux_lengths;
    EXPECT_EQ(std::vector<int>(l, l + c.lengths.size()), c.lengths);
    EXPECT_EQ(h->decoder.bits.get_bits(8), 0x3Cu);
  }
}

TEST(ReadAuxLengths, PositionLengthsHaveNoZeroRun) {
  BitText b;
  b.field(4, 4).bits("001 010 011 011").field(0x3C, 8);
  auto h = harness(b);
  read_aux_lengths(h->decoder, kPositionSymbols, 4, false);
  const uint8_t* l = h->decoder.tables.aux_lengths;
  EXPECT_EQ((std::vector<int>{l[0], l[1], l[2], l[3], l[4]}), (std::vector<int>{1, 2, 3, 3, 0}));
  EXPECT_EQ(h->decoder.bits.get_bits(8), 0x3Cu);
}

TEST(ReadAuxLengths, CountAboveTheAlphabetBuildsFromTheFirstLengths) {
  // 25 lengths for the 19-symbol code: the first 19 make a complete code
  // of 3, 4 and 5 bits, the six past the alphabet are read and ignored.
  BitText b;
  b.field(25, 5).bits("011 011 100").field(0, 2);
  for (int i = 3; i < 9; ++i) b.bits("100");
  for (int i = 9; i < 19; ++i) b.bits("101");
  for (int i = 19; i < 25; ++i) b.bits("001");
  b.field(0x3C, 8);
  auto h = harness(b);
  read_aux_lengths(h->decoder, kLengthCodeSymbols, 5, true);
  EXPECT_EQ(h->decoder.bits.get_bits(8), 0x3Cu);
  EXPECT_EQ(h->decoder.tables.aux_lookup[0], 0);
  EXPECT_EQ(h->decoder.tables.aux_lookup[255], 18);
}

TEST(ReadAuxLengths, CountZeroGivesOneSymbolWithoutBits) {
  BitText b;
  single_length_code(b, 5).field(0x3C, 8);
  auto h = harness(b);
  read_aux_lengths(h->decoder, kLengthCodeSymbols, 5, true);
  StaticTables& t = h->decoder.tables;
  for (unsigned e = 0; e < kAuxLookupSize; ++e) ASSERT_EQ(t.aux_lookup[e], 5);
  EXPECT_EQ(decode_symbol<kAuxLookupBits>(h->decoder.bits, t, t.aux_lookup, t.aux_lengths, kLengthCodeSymbols), 5u);
  EXPECT_EQ(h->decoder.bits.get_bits(8), 0x3Cu);
}

TEST(StaticReadCode, BlockCountZeroHolds65536Codes) {
  BitText b;
  b.field(0, 16);
  single_length_code(b, 0);
  single_code(b, 'A');
  single_position(b, 0);
  b.field(1, 16);
  single_length_code(b, 0);
  single_code(b, 'B');
  single_position(b, 0);
  auto h = harness(b);
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(h->read_code(), 'A') << i;
  EXPECT_EQ(h->read_code(), 'B');
}

TEST(StaticReadCode, CodeLengthsThroughTheCodeLengthCode) {
  // Code-length code: symbol 2 (a long zero run) "0", symbol 3 (length 1)
  // "1". Code lengths: 65 zeros, then 'A' and 'B' of length 1.
  BitText b;
  b.field(3, 16);
  b.field(4, 5).bits("000 000 001").field(0, 2).bits("001");
  b.field(67, 9).bits("0").field(65 - 20, 9).bits("1 1");
  single_position(b, 0);
  b.bits("0 1 1");
  auto h = harness(b);
  EXPECT_EQ(h->read_code(), 'A');
  EXPECT_EQ(h->read_code(), 'B');
  EXPECT_EQ(h->read_code(), 'B');
}

TEST(StaticReadPosition, DistanceFromTheBitLength) {
  // Fourteen position symbols of 4 bits (an incomplete code).
  BitText b;
  b.field(1, 16);
  single_length_code(b, 0);
  single_code(b, 256);
  b.field(14, 4);
  for (int i = 0; i < 14; ++i) b.bits("100");
  b.field(256, 0);  // codes cost nothing
  b.field(0, 4);               // symbol 0: 0
  b.field(1, 4);               // symbol 1: 1, no extra bits
  b.field(2, 4).bits("1");     // symbol 2: 2 + 1
  b.field(5, 4).bits("0110");  // symbol 5: 16 + 6
  b.field(13, 4).field(0xABC, 12);  // symbol 13: 4096 + 0xABC
  b.field(0x3C, 8);
  auto h = harness(b);
  EXPECT_EQ(h->read_code(), 256);
  EXPECT_EQ(h->read_position(0), 0u);
  EXPECT_EQ(h->read_position(0), 1u);
  EXPECT_EQ(h->read_position(0), 3u);
  EXPECT_EQ(h->read_position(0), 22u);
  EXPECT_EQ(h->read_position(0), 4096u + 0xABC);
  EXPECT_EQ(h->decoder.bits.get_bits(8), 0x3Cu);
}

TEST(StaticReadPosition, StaysInsideTheLh4Window) {
  BitText b;
  b.field(1, 16);
  single_length_code(b, 0);
  single_code(b, 256);
  single_position(b, 13);
  b.field(0xFFF, 12);
  auto h = harness(b, kLh4);
  EXPECT_EQ(h->read_code(), 256);
  EXPECT_EQ(h->read_position(0), 0xFFFu);  // 4096 + 4095, masked to the window
}

// -lh6- and -lh7-: 16 and 17 position symbols, their count in 5 bits; the
// symbols past 13 go on with the same rule, 2^(j-1) plus j-1 further bits.
TEST(StaticReadPosition, Lh6AndLh7ReachTheirWholeDictionary) {
  const struct {
    unsigned method;
    unsigned symbols;
    uint32_t window;
  } cases[] = {{test::kLh6, 16, 1u << 15}, {test::kLh7, 17, 1u << 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbols);
    BitText b;
    b.field(1, 16);
    single_length_code(b, 0);
    single_code(b, 256);
    b.field(c.symbols, 5);
    for (unsigned i = 0; i < c.symbols; ++i) b.bits("101");  // every symbol 5 bits: symbol j is j
    b.field(13, 5).field(0xABC, 12);                             // 4096 + 0xABC
    b.field(14, 5).field(0x1234, 13);                            // 8192 + 0x1234
    b.field(15, 5).field(0x3FFF, 14);                            // 16384 + 0x3FFF
    if (c.symbols == 17) b.field(16, 5).field(0x7ABC, 15);       // 32768 + 0x7ABC
    b.field(0x3C, 8);
    auto h = harness(b, c.method);
    EXPECT_EQ(h->decoder.window_size, c.window);
    EXPECT_EQ(h->read_code(), 256);
    EXPECT_EQ(h->read_position(0), 4096u + 0xABC);
    EXPECT_EQ(h->read_position(0), 8192u + 0x1234);
    EXPECT_EQ(h->read_position(0), 16384u + 0x3FFF);
    if (c.symbols == 17) {
      EXPECT_EQ(h->read_position(0), 32768u + 0x7ABC);
    }
    EXPECT_EQ(h->decoder.bits.get_bits(8), 0x3Cu);
  }
}

// Corrupt block headers: each gives usable codes and positions, and the
// member still comes to its size.
TEST(StaticReadCode, CountOf511DropsTheLengthPastTheAlphabet) {
  BitText b;
  b.field(2, 16);
  b.field(4, 5).bits("000 000 001").field(0, 2).bits("001");
  b.field(511, 9).bits("0").field(509 - 20, 9).bits("1 1");  // lengths at 509 and 510
  single_position(b, 0);
  b.bits("0 0");
  auto h = harness(b);
  EXPECT_EQ(h->decoder.tables.code_lengths[509], 0);
  EXPECT_EQ(h->read_code(), 509);
  EXPECT_EQ(h->decoder.tables.code_lengths[509], 1);
  EXPECT_EQ(h->read_position(0), 0u);
  EXPECT_EQ(h->read_code(), 509);
}

TEST(StaticReadCode, ZeroRunPast510EndsTheList) {
  BitText b;
  b.field(2, 16);
  b.field(4, 5).bits("000 000 001").field(0, 2).bits("001");
  b.field(500, 9).bits("1").bits("0").field(511, 9);  // length 1 at 0, then 531 zeros
  single_position(b, 0);
  b.bits("0 0");
  auto h = harness(b);
  EXPECT_EQ(h->read_code(), 0);
  EXPECT_EQ(h->read_code(), 0);
  EXPECT_EQ(h->decoder.tables.code_lookup[0], 0);
  EXPECT_EQ(h->decoder.tables.code_lookup[4095], 0);
}

TEST(StaticReadCode, SingleValuesOutsideTheirAlphabetBecomeSymbolZero) {
  struct Case {
    const char* name;
    unsigned length_code, code, position;
    int expected_code;
  } cases[] = {
      {"literal-or-length 510", 0, 510, 0, 0},
      {"literal-or-length 511", 0, 511, 0, 0},
      {"code-length code 19", 19, 0, 0, 0},
      {"code-length code 31", 31, 0, 0, 0},
      {"position 14", 0, 300, 14, 300},
      {"position 15", 0, 300, 15, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BitText b;
    b.field(3, 16);
    single_length_code(b, c.length_code);
    if (c.length_code != 0) {
      b.field(5, 9);  // five code lengths, each a code-length symbol of no bits
    } else {
      single_code(b, c.code);
    }
    single_position(b, c.position);
    b.field(0x3C, 8);
    auto h = harness(b);
    EXPECT_EQ(h->read_code(), c.expected_code);
    if (c.expected_code >= 256) {
      EXPECT_EQ(h->read_position(0), 0u);
    }
    EXPECT_EQ(h->decoder.bits.get_bits(8), 0x3Cu);
  }
}

TEST(StaticReadCode, OverfullCodeLengthCodeGivesAnEmptyBlock) {
  BitText b;
  b.field(2, 16);
  b.field(3, 5).bits("001 001 001").field(0, 2);  // three codes of 1 bit
  b.field(100, 9);                                // 100 zero lengths of no bits
  single_position(b, 0);
  b.field(0x3C, 8);
  auto h = harness(b);
  EXPECT_EQ(h->read_code(), 0);
  EXPECT_EQ(h->decoder.bits.get_bits(8), 0x3Cu);
}

// Cut off right after the block count: the file's end supplies 1 bits, so
// every length comes out above 16; the member still decodes to its size.
TEST(StaticReadCode, AllOnesAtTheEndOfTheFile) {
  for (unsigned method : {kLh4, kLh5}) {
    BitText b;
    b.field(5, 16);
    auto h = harness(b, method);
    auto out = h->decode(100000);
    ASSERT_EQ(out.size(), 100000u);
    EXPECT_EQ(out, std::vector<uint8_t>(100000, 0));
  }
  auto empty = std::make_unique<DecoderHarness>(kLh5, std::vector<uint8_t>{});
  EXPECT_EQ(empty->decode(70000).size(), 70000u);
}

}  // namespace
}  // namespace kavro::lha
