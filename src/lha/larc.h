// The LArc methods: -lzs- (bits, 2048-byte ring) and -lz5- (whole bytes,
// 4096-byte ring with a preset history).
#pragma once

#include <cstdint>

namespace kavro::lha {

struct DecodeMethod;

constexpr unsigned kLzsRingBytes = 2048;
constexpr unsigned kLz5RingBytes = 4096;
// Window index of ring position x: x + 17 (-lzs-) or x + 18 (-lz5-), since
// the first decoded byte is ring position 2048 - 17 or 4096 - 18.
constexpr unsigned kLzsRingLead = 17;
constexpr unsigned kLz5RingLead = 18;

struct LarcState {
  uint16_t match_position = 0;  // ring position of the last match code
  int16_t flag_word = 0;        // -lz5-: flag byte being used; -1 after the end of the file
  uint16_t flags_left = 0;      // -lz5-: codes still governed by flag_word
  bool at_end = false;          // -lz5-: the data or the file has ended, every further byte is -1
  uint64_t data_left = 0;       // -lz5-: packed bytes not yet read
};

extern const DecodeMethod lzs_method;
extern const DecodeMethod lz5_method;

}  // namespace kavro::lha
