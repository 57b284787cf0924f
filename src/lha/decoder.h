// The contract between the member stream and the decoding methods: what a
// method sees of the stream, and the DecodeMethod row that code_loop.h's
// method_row builds from a method's two readers and its start.
#pragma once

#include <cstdint>

#include "lha/adaptive_huffman.h"
#include "lha/bit_reader.h"
#include "lha/larc.h"
#include "lha/static_huffman.h"
#include "platform/platform.h"

namespace kavro::lha {

constexpr unsigned kWindowBytes = 8192;  // the one window, for every method
constexpr int kMethodCount = 9;          // the method texts recognised

// One decoder state for every method; the member stream owns it and sets the
// first fields before start_method. Only one member is decoded at a time.
// start_method puts everything its method reads into its starting state, so
// a member never depends on the one decoded before, and a restart gives the
// same bytes again.
struct Decoder {
  platform::ReadStream* archive_file = nullptr;  // positioned at the packed data
  uint8_t* window = nullptr;                     // kWindowBytes bytes
  uint32_t window_size = 0;                      // 2 to the power dictionary_bits
  uint16_t dictionary_bits = 0;

  BitReader bits;                 // every method but -lz5-
  StaticTables tables;            // -lh1-, -lh3- .. -lh7-
  AdaptiveTree tree;              // -lh1-, -lh2-
  uint16_t block_codes_left = 0;  // -lh3- .. -lh7-: codes left in the block
  uint16_t aux_count = 0;         // -lh1-/-lh3-: symbols of the static position code
  LarcState larc;                 // -lzs-, -lz5-
};

struct CodeRun;

// A method's readers, written once by each method over the bit reader they
// are given (the block loop's copy of the decoder's; a reader that reads
// anything out of line hands it to the decoder's first):
//   int read_code(Decoder&, BitReader&)
//     a literal (<= 255) or a match code (>= 256);
//   unsigned read_position(Decoder&, BitReader&, uint32_t window_index, uint32_t decoded)
//     the distance minus one of the match just read: window_index is where
//     its first byte will be written, decoded the member bytes before it.
// method_row makes the row below of them.
struct DecodeMethod {
  void (*start_method)(Decoder&);
  // The block loop of code_loop.h with the method's readers inlined: how
  // the member stream decodes.
  void (*run_codes)(CodeRun&);
  // One code or position at a time through the decoder's own bit reader,
  // for driving a method by hand.
  int (*read_code)(Decoder&);
  unsigned (*read_position)(Decoder&, uint32_t window_index, uint32_t decoded);
};

// The rows by method index (the index of the member stream's method_names);
// none for the stored methods.
extern const DecodeMethod* const decode_methods[kMethodCount];

}  // namespace kavro::lha
