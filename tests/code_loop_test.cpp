#include "lha/code_loop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kavro::lha {
namespace {

// copy_forward must leave the window exactly as a copy one byte after the
// other does: for every distance, before and after the destination, with
// overlap or without, and every length up to past two pieces.
TEST(CopyForward, SameAsOneByteAfterTheOther) {
  constexpr int kWindow = 128;
  constexpr int kAt = 48;
  for (int offset = -40; offset <= 40; ++offset) {
    if (offset == 0) continue;
    for (uint32_t length = 0; length <= 40; ++length) {
      if (kAt + offset < 0 || kAt + offset + static_cast<int>(length) > kWindow || kAt + length > kWindow) continue;
      std::vector<uint8_t> expected(kWindow);
      for (int i = 0; i < kWindow; ++i) expected[i] = static_cast<uint8_t>(i * 7 + 3);
      std::vector<uint8_t> got = expected;
      for (uint32_t i = 0; i < length; ++i) expected[kAt + i] = expected[kAt + offset + i];
      copy_forward(got.data() + kAt, got.data() + kAt + offset, length);
      ASSERT_EQ(got, expected) << "source at " << offset << ", length " << length;
    }
  }
}

}  // namespace
}  // namespace kavro::lha
