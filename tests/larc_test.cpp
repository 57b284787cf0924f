/*
 * Feeds short hand-written inputs to the lzs and lz5 code readers through DecoderHarness and
 * checks the codes, the match positions and the preset lz5 window. A code below 256 is a literal;
 * one from 256 up is a match, and reading it leaves a ring position in
 * decoder.larc.match_position. read_position then turns that into a distance back from the current
 * position, so it has to follow the read_code that found the match.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "lha/decoder.h"
#include "lha/larc.h"
#include "support/bit_text.h"
#include "support/decoder_harness.h"

namespace kavro::lha {
namespace {

using test::BitText;
using test::DecoderHarness;
using test::kLz5;
using test::kLzs;

TEST(LzsReadCode, LiteralAndMatch) {
  // A flag bit of 1 precedes an 8-bit literal, 0100 0001 = 65. A flag bit of 0 precedes an 11-bit
  // ring position, 001 0010 0011 = 0x123, and a 4-bit length field, 5, which gives 256 + 5 = 261.
  auto h = std::make_unique<DecoderHarness>(kLzs, BitText().bits("1 0100 0001").bits("0 001 0010 0011 0101").bytes());
  EXPECT_EQ(h->read_code(), 65);
  EXPECT_EQ(h->read_code(), 261);  // length 7
  EXPECT_EQ(h->decoder.larc.match_position, 0x123);
  unsigned d = h->read_position(100);
  EXPECT_EQ(d, 1839u);
  // The window index is the ring position plus 17: 291 + 17 = 308.
  EXPECT_EQ((100 - d - 1) & h->mask(), 308u);  // window index of ring position 0x123
}

// Missing bits act as ones: a flag of 1 and then eight ones make the literal 255.
TEST(LzsReadCode, PastTheEndEveryCodeIsTheLiteral255) {
  auto h = std::make_unique<DecoderHarness>(kLzs, std::vector<uint8_t>{});
  for (int i = 0; i < 100; ++i) ASSERT_EQ(h->read_code(), 255);
}

std::unique_ptr<DecoderHarness> lz5(std::vector<uint8_t> bytes) {
  return std::make_unique<DecoderHarness>(kLz5, std::move(bytes));
}

TEST(Lz5ReadCode, MatchThenLiteral) {
  // Flags are used from bit 0 up: 0x02 means a match, then a literal. The match bytes 34 5A give
  // position 0x534, the high nibble of 5A on top of 34, and the low nibble A gives the code 256 +
  // 10.
  auto h = lz5({0x02, 0x34, 0x5A, 0x42});
  EXPECT_EQ(h->read_code(), 0x10A);  // length 13
  EXPECT_EQ(h->decoder.larc.match_position, 0x534);
  unsigned d = h->read_position(200);
  EXPECT_EQ(d, 2945u);
  // For lz5 the offset from ring position to window index is 18: 1332 + 18 = 1350.
  EXPECT_EQ((200 - d - 1) & h->mask(), 1350u);
  EXPECT_EQ(h->read_code(), 0x42);
}

TEST(Lz5ReadCode, ANewFlagByteBeforeTheNinthAndSeventeenthCodes) {
  std::vector<uint8_t> bytes{0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0xFE, 0x00, 0x0F, 10, 11, 12, 13, 14, 15, 16, 0x00, 0x21, 0x43};
  auto h = lz5(bytes);
  for (int i = 1; i <= 8; ++i) ASSERT_EQ(h->read_code(), i);
  EXPECT_EQ(h->read_code(), 256 + 0xF);  // bit 0 of 0xFE: a match at ring position 0
  EXPECT_EQ(h->decoder.larc.match_position, 0);
  for (int i = 10; i <= 16; ++i) ASSERT_EQ(h->read_code(), i);
  EXPECT_EQ(h->read_code(), 256 + 3);
  EXPECT_EQ(h->decoder.larc.match_position, 0x421);
}

TEST(Lz5ReadCode, PastTheEndEveryCodeIsMinusOne) {
  auto h = lz5({});
  for (int i = 0; i < 100; ++i) ASSERT_EQ(h->read_code(), -1);
}

TEST(Lz5ReadCode, TheFileEndingInsideAMatch) {
  auto h = lz5({0x00, 0x10});  // the second match byte is missing: 0xFFFF
  EXPECT_EQ(h->read_code(), 271);
  EXPECT_EQ(h->decoder.larc.match_position, 0x10 + 0xF00);
  auto g = lz5({0x00});  // both missing
  EXPECT_EQ(g->read_code(), 271);
  // The sum 0x10EFF does not fit the 16-bit position and wraps to 0x0EFF, hence the cast.
  EXPECT_EQ(g->decoder.larc.match_position, static_cast<uint16_t>(0xFFFF + 0xF00));
  EXPECT_LT(g->read_position(4095), 4096u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(g->read_code(), 271);  // the rest of the flag byte 0x00
  EXPECT_EQ(g->read_code(), -1);  // a flag byte of -1: literals from here on
}

TEST(Lz5StartMethod, PresetWindow) {
  auto h = lz5({});
  const uint8_t* w = h->window;
  // Ring positions 4078..4095 hold zeros: an archive of LArc's own that
  // copies them decodes to its CRC only so.
  for (unsigned i = 0; i < 18; ++i) EXPECT_EQ(w[i], 0x00) << i;
  // In the runs checked here, value v fills 13 bytes from index 18 + 13 * v: value 1 starts at 31
  // and value 255 at 3333.
  for (unsigned i = 18; i <= 30; ++i) EXPECT_EQ(w[i], 0x00) << i;
  for (unsigned i = 31; i <= 43; ++i) EXPECT_EQ(w[i], 0x01) << i;
  for (unsigned i = 3333; i <= 3345; ++i) EXPECT_EQ(w[i], 0xFF) << i;
  for (unsigned i = 0; i < 256; ++i) EXPECT_EQ(w[3346 + i], i);
  for (unsigned i = 0; i < 256; ++i) EXPECT_EQ(w[3602 + i], 255 - i);
  for (unsigned i = 3858; i <= 3985; ++i) EXPECT_EQ(w[i], 0x00) << i;
  for (unsigned i = 3986; i < 4096; ++i) EXPECT_EQ(w[i], 0x20) << i;
}

TEST(Lz5StartMethod, ARestartReadsTheFirstFlagByteAgain) {
  auto h = lz5({0xFE, 0x05, 0x00, 0x41});
  EXPECT_EQ(h->read_code(), 256 + 0);
  // Seven flag bits of 0xFE, all ones, are still unused here. If they outlived the restart, the
  // next code would be a literal instead of the first match again.
  h->restart();
  EXPECT_EQ(h->decoder.larc.flags_left, 0);
  EXPECT_EQ(h->read_code(), 256 + 0);
  EXPECT_EQ(h->decoder.larc.match_position, 5);
}

}  // namespace
}  // namespace kavro::lha
