/*
 * Builds lh1 and lh3 bit streams by hand and checks how DecoderHarness reads them with fixed and
 * with sent Huffman lengths. An lh3 block is a 16-bit count of codes, the code lengths, and one
 * bit that chooses fixed (0) or sent (1) position lengths. read_code takes in this header when the
 * last block is used up, so read_position relies on a read_code before it. A position is its
 * symbol times 64 plus six plain bits. Several tests finish by reading 0x3C, which comes out right
 * only if exactly the expected bits were consumed.
 */
#include <gtest/gtest.h>

#include <memory>

#include "lha/decoder.h"
#include "lha/fixed_positions.h"
#include "lha/lh3.h"
#include "support/bit_text.h"
#include "support/decoder_harness.h"

namespace kavro::lha {
namespace {

using test::BitText;
using test::DecoderHarness;
using test::kLh1;
using test::kLh3;
using test::harness;

// One value for the whole block: lengths 1, 1, 1 and a 9-bit value.
BitText& single_value_block(BitText& b, unsigned count, unsigned value) {
  // A code length is sent as a 1 and then the length less one in 4 bits. Three lengths of 1 cannot
  // form a prefix code, so they serve as the mark for a single value, which follows in 9 bits. The
  // caller still has to append the bit for the position lengths.
  return b.field(count, 16).bits("1 0000 1 0000 1 0000").field(value, 9);
}

TEST(LoadFixedPositions, BothRows) {
  auto h = harness(kLh1, BitText());
  const uint8_t* l = h->decoder.tables.aux_lengths;
  // The lengths fill the code space exactly: 1/8 + 3/16 + 8/32 + 12/64 + 24/128 + 16/256 = 1.
  // Changing one of them alone would leave a gap or an overfull table.
  const int first[] = {3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6};
  for (unsigned i = 0; i < 24; ++i) EXPECT_EQ(l[i], first[i]) << i;
  for (unsigned i = 24; i < 48; ++i) EXPECT_EQ(l[i], 7) << i;
  for (unsigned i = 48; i < 64; ++i) EXPECT_EQ(l[i], 8) << i;
  // The harness was started for lh1, so the symbol count is set to lh3's before that method's row
  // is loaded.
  h->decoder.aux_count = kLh3PositionSymbols;
  load_fixed_positions(h->decoder, FixedPositions::kLh3Unsent);
  struct Run {
    unsigned from, to, length;
  } runs[] = {{0, 0, 2}, {1, 2, 4}, {3, 5, 5}, {6, 12, 6}, {13, 30, 7}, {31, 77, 8}, {78, 127, 9}};
  for (const auto& r : runs)
    for (unsigned i = r.from; i <= r.to; ++i) EXPECT_EQ(l[i], r.length) << i;
}

TEST(FixedReadPosition, Lh1SymbolsAndSixPlainBits) {
  // Symbol 0 is 000, symbol 1 0010, symbol 63 1111 1111 (the last code).
  auto h = harness(kLh1, BitText().bits("000 000111").bits("0010 000000").bits("1111 1111 111111").field(0x3C, 8));
  EXPECT_EQ(h->read_position(0), 7u);
  EXPECT_EQ(h->read_position(0), 64u);
  EXPECT_EQ(h->read_position(0), 4095u);
  EXPECT_EQ(h->decoder.bits.get_bits(8), 0x3Cu);
}

TEST(Lh3ReadCode, SingleValueBlockCostsNoBits) {
  BitText b;
  single_value_block(b, 3, 'Q').bits("0");  // fixed positions
  single_value_block(b, 2, 285).bits("0");
  b.field(7, 8).field(0xFF, 8);             // the escape's 8 plain bits, twice
  b.field(0x3C, 8);
  auto h = harness(kLh3, b);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(h->read_code(), 'Q');
  EXPECT_EQ(h->read_code(), 285 + 7);
  EXPECT_EQ(h->read_code(), 285 + 255);
  EXPECT_EQ(h->decoder.bits.get_bits(8), 0x3Cu);
}

TEST(Lh3ReadCode, BlockCountZeroHolds65536Codes) {
  BitText b;
  // A count of 0 stands for 65536, which 16 bits cannot hold. Taken literally it would make 'B'
  // the first code. The single value costs no bits, so the input stays a few bytes long.
  single_value_block(b, 0, 'A').bits("0");
  single_value_block(b, 1, 'B').bits("0");
  auto h = harness(kLh3, b);
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(h->read_code(), 'A') << i;
  EXPECT_EQ(h->read_code(), 'B');
}

TEST(Lh3ReadPosition, SecondFixedRowWhenTheBlockSendsNone) {
  BitText b;
  single_value_block(b, 1, 256).bits("0");
  b.bits("00 000001");                  // symbol 0: 2 bits
  b.bits("0100 000000");                // symbol 1: 4 bits
  b.bits("1110 0110 000010");           // symbol 77: the last 8-bit code
  // Codes of one length are consecutive, and the next length goes on from there: after 1110 0110,
  // the last of 8 bits, comes 1110 0111 with a 0 added.
  b.bits("1110 0111 0 000011");         // symbol 78: 9 bits, through the branch arrays
  b.bits("1111 1111 1 111111");         // symbol 127
  b.field(0x3C, 8);
  auto h = harness(kLh3, b);
  EXPECT_EQ(h->read_code(), 256);
  EXPECT_EQ(h->read_position(0), 1u);
  EXPECT_EQ(h->read_position(0), 64u);
  EXPECT_EQ(h->read_position(0), 77u * 64 + 2);
  EXPECT_EQ(h->read_position(0), 78u * 64 + 3);
  EXPECT_EQ(h->read_position(0), 127u * 64 + 63);
  EXPECT_EQ(h->decoder.bits.get_bits(8), 0x3Cu);
}

TEST(Lh3ReadCode, SentLengthsAndPositionLengths) {
  // Codes: 'A' 1 bit, 'B' and 285 2 bits. Positions sent: 0 and 1 of 1 bit.
  BitText b;
  b.field(4, 16);
  // Code lengths carry a presence bit and then the length less one, with a lone 0 for an unused
  // symbol. Position lengths, further down, are plain 4-bit values with no presence bit.
  for (unsigned s = 0; s < kLh3CodeSymbols; ++s) {
    unsigned length = s == 'A' ? 1 : (s == 'B' || s == 285) ? 2 : 0;
    if (length == 0) {
      b.bits("0");
    } else {
      b.bits("1").field(length - 1, 4);
    }
  }
  b.bits("1");
  for (unsigned p = 0; p < kLh3PositionSymbols; ++p) b.field(p < 2 ? 1 : 0, 4);
  // The four codes the count promises: 0 is 'A', 10 is 'B', 11 is 285 with 8 plain bits adding 3
  // to make 288, and 0 is 'A' again.
  b.bits("0").bits("10").bits("11 00000011").bits("0");
  b.field(0x3C, 8);
  auto h = harness(kLh3, b);
  EXPECT_EQ(h->read_code(), 'A');
  EXPECT_EQ(h->read_code(), 'B');
  EXPECT_EQ(h->read_code(), 288);
  EXPECT_EQ(h->read_code(), 'A');
  EXPECT_EQ(h->decoder.bits.get_bits(8), 0x3Cu);
}

TEST(Lh3ReadCode, SinglePositionValue) {
  BitText b;
  single_value_block(b, 1, 300).bits("1");  // 300 is no symbol: code 0 instead
  // The single position, too, costs no bits of its own: only the six plain bits 000111 are read
  // for it, giving 99 x 64 + 7 = 6343.
  b.bits("0001 0001 0001").field(99, 7);    // lengths 1, 1, 1: one position, 99
  b.bits("000111").field(0x3C, 8);
  auto h = harness(kLh3, b);
  EXPECT_EQ(h->read_code(), 0);
  EXPECT_EQ(h->read_position(0), 99u * 64 + 7);
  EXPECT_EQ(h->decoder.bits.get_bits(8), 0x3Cu);
}

TEST(Lh3ReadCode, OverfullLengthsGiveSymbolZero) {
  BitText b;
  b.field(1, 16).bits("1 0000 1 0000 1 0001");  // 1, 1, 2: overfull, not the single case
  for (unsigned s = 3; s < kLh3CodeSymbols; ++s) b.bits("1 0000");
  b.bits("1");
  b.field(1, 4).field(2, 4);  // 1, 2, then 126 of 1 bit
  for (unsigned p = 2; p < kLh3PositionSymbols; ++p) b.field(1, 4);
  b.field(0x3C, 8);
  auto h = harness(kLh3, b);
  EXPECT_EQ(h->read_code(), 0);
  // The six bits are the top of 0x3C, 001111 = 15. That they start there shows that the code
  // before them took no bits either.
  EXPECT_EQ(h->read_position(0), 0u + 0x3C / 4);  // no position bits, then 6 of 0x3C
}

TEST(Lh3StartMethod, AFreshBlockHeaderForEveryMember) {
  BitText b;
  single_value_block(b, 100, 'Z').bits("0");
  auto h = harness(kLh3, b);
  EXPECT_EQ(h->read_code(), 'Z');
  // 99 codes of the first block are still due here. The restart has to drop them and read the
  // header again, which is why 99 and not 98 are left after the next code.
  h->restart();
  EXPECT_EQ(h->decoder.block_codes_left, 0);
  EXPECT_EQ(h->read_code(), 'Z');
  EXPECT_EQ(h->decoder.block_codes_left, 99);
}

}  // namespace
}  // namespace kavro::lha
