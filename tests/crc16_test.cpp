/*
 * Checks the CRC-16/ARC helper against the algorithm's published check value.
 */
#include "support/crc16.h"

#include <gtest/gtest.h>

TEST(Crc16Arc, CheckValue) {
  const char* check = "123456789";
  // Length 9 leaves out the terminating NUL, which would change the CRC.
  EXPECT_EQ(kavro::test::crc16_arc(reinterpret_cast<const uint8_t*>(check), 9), 0xBB3D);
}
