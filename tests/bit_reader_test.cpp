/*
 * Checks that a byte stream is handed out bit by bit from the top of each byte down, and what is
 * read after its end. Each test hands an in-memory stream to init_bits, which has to come before
 * the first read, and compares get_bits with values worked out from the bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lha/bit_reader.h"
#include "support/bytes_file.h"

namespace kavro::lha {
namespace {

TEST(BitReader, GetBitsInFileOrder) {
  auto stream = test::make_stream({0x12, 0x34, 0x56});
  BitReader bits;
  bits.init_bits(stream.get());
  EXPECT_EQ(bits.peek_bits(16), 0x1234u);  // the first two bytes, first in the high half
  EXPECT_EQ(bits.get_bits(4), 0x1u);
  EXPECT_EQ(bits.get_bits(16), 0x2345u);
  EXPECT_EQ(bits.get_bits(4), 0x6u);
}

TEST(BitReader, GetBitsZeroConsumesNothing) {
  auto stream = test::make_stream({0xA5, 0x0F});
  BitReader bits;
  bits.init_bits(stream.get());
  EXPECT_EQ(bits.get_bits(0), 0u);
  // A5h is 1010 0101: the first three bits, 101, give 5 and the last five, 00101, give 5 again.
  EXPECT_EQ(bits.get_bits(3), 0x5u);
  EXPECT_EQ(bits.get_bits(0), 0u);
  EXPECT_EQ(bits.get_bits(5), 0x05u);
  EXPECT_EQ(bits.get_bits(8), 0x0Fu);
}

TEST(BitReader, BytesPastTheEndReadAsOnes) {
  auto stream = test::make_stream({0x00});
  BitReader bits;
  bits.init_bits(stream.get());
  EXPECT_EQ(bits.get_bits(8), 0u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(bits.get_bits(16), 0xFFFFu) << i;
  auto empty = test::make_stream({});
  bits.init_bits(empty.get());
  EXPECT_EQ(bits.get_bits(1), 1u);
  EXPECT_EQ(bits.get_bits(13), 0x1FFFu);
}

// Every split of a long stream into fields of 0..16 bits gives the bits
// back in order, across refills of the buffer.
TEST(BitReader, FieldsOfEveryWidthAcrossRefills) {
  std::vector<uint8_t> bytes(600);
  // i * 37 alone repeats after 256 bytes; i >> 3 has grown by 32 by then, so a refill that gives
  // an earlier stretch again is noticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
  auto bit_at = [&](size_t n) { return n / 8 < bytes.size() ? (bytes[n / 8] >> (7 - n % 8)) & 1u : 1u; };
  auto stream = test::make_stream(bytes);
  BitReader bits;
  bits.init_bits(stream.get());
  size_t position = 0;
  for (unsigned i = 0; position < bytes.size() * 8 + 64; ++i) {
    // 7 and 17 share no factor, so 17 steps take each width from 0 to 16 once, 136 bits in all.
    unsigned width = (i * 7) % 17;
    uint32_t expected = 0;
    for (unsigned b = 0; b < width; ++b) expected = expected << 1 | bit_at(position + b);
    ASSERT_EQ(bits.peek_bits(width), expected) << position;
    ASSERT_EQ(bits.get_bits(width), expected) << position;
    position += width;
  }
}

TEST(BitReader, InitBitsStartsAtTheStreamsPosition) {
  auto stream = test::make_stream({0x11, 0x22, 0x33, 0x44});
  ASSERT_TRUE(stream->seek(2));
  BitReader bits;
  bits.init_bits(stream.get());
  EXPECT_EQ(bits.get_bits(16), 0x3344u);
  EXPECT_EQ(bits.get_bits(16), 0xFFFFu);
}

}  // namespace
}  // namespace kavro::lha
