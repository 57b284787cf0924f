// The contract between the member stream and the decoding methods: what a
// method sees of the stream, and the DecodeMethod row of three operations.
#pragma once

#include <cstdint>

#include "lha/adaptive_huffman.h"
#include "lha/bit_reader.h"
#include "lha/larc.h"
#include "lha/static_huffman.h"
#include "platform/platform.h"

namespace kavro::lha {

constexpr unsigned kWindowBytes = 8192;  // the one window, for every method

// One decoder state for every method; the member stream owns it and sets the
// first fields before start_method. Only one member is decoded at a time.
// start_method puts everything its method reads into its starting state, so
// a member never depends on the one decoded before, and a restart gives the
// same bytes again.
struct CodeRun;

struct Decoder {
  platform::ReadStream* archive_file = nullptr;  // positioned at the packed data
  uint8_t* window = nullptr;                     // kWindowBytes bytes
  uint16_t window_size = 0;                      // 2 to the power dictionary_bits
  uint16_t dictionary_bits = 0;
  const uint32_t* decoded_count = nullptr;       // member bytes produced so far

  BitReader bits;              // every method but -lz5-
  StaticTables tables;         // -lh1-, -lh3-, -lh4-, -lh5-
  AdaptiveTree tree;           // -lh1-, -lh2-
  uint16_t block_codes_left = 0;  // -lh4-/-lh5-: codes left in the block
  uint16_t lh3_codes_left = 0;    // -lh3-: codes left in the block
  uint16_t aux_count = 0;         // -lh1-/-lh3-: symbols of the static position code
  LarcState larc;                 // -lzs-, -lz5-
};

struct DecodeMethod {
  // A literal (<= 255, signed) or a match code (>= 256).
  int (*read_code)(Decoder&);
  // Distance minus one of the match just read; window_index is where its
  // first byte will be written.
  unsigned (*read_position)(Decoder&, unsigned window_index);
  void (*start_method)(Decoder&);
  // Optional: the block loop of code_loop.h instantiated with this row's
  // readers, which then run inline. A row without it is run through the
  // pointers above; both give the same bytes.
  void (*run_codes)(CodeRun&) = nullptr;
};

// Rows 1 to 7 by method index; row 0 is unused (stored methods need none).
// A row whose operations are null is a method not decoded yet.
extern const DecodeMethod decode_methods[8];

}  // namespace kavro::lha
