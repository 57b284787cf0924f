// CRC-16/ARC (reflected polynomial 0xA001, start 0): the data CRC that LHA
// headers carry, used by tests to check decoded members of real archives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavro::test {

inline uint16_t crc16_arc(const uint8_t* data, size_t n, uint16_t crc = 0) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

}  // namespace kavro::test
