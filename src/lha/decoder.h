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

constexpr unsigned kLargestDictionaryBytes = 1u << 16;  // -lh7-
// The member stream's window is a ring of two blocks of the method's
// dictionary size: the block being read, and the one before it, which a
// seek back a little way from the block's start finds still there.
constexpr unsigned kWindowBytes = 2 * kLargestDictionaryBytes;
constexpr int kMethodCount = 11;         // the method texts recognised

// One decoder state for every method; the member stream owns it and sets the
// first fields before start_method. Only one member is decoded at a time.
// start_method puts everything its method reads into its starting state, so
// a member never depends on the one decoded before, and a restart gives the
// same bytes again.
struct Decoder {
  platform::ReadStream* archive_file = nullptr;  // positioned at the packed data
  uint64_t packed_size = UINT64_MAX;             // bytes of packed data from there on
  // The bytes before the member, window_size of them: the first byte
  // decoded is written at window + window_size, or at window itself in a
  // ring of window_size bytes.
  uint8_t* window = nullptr;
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
//     the distance minus one of the match just read, below window_size:
//     window_index is where its first byte will be written (the same modulo
//     window_size as decoded), decoded the member bytes before it;
// and, where the method does not read through the bit reader,
//   bool data_used_up(const Decoder&, const BitReader&)
//     whether it has consumed filler from beyond its packed data.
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

// The rows by method index, made of the member stream's method_names (each
// names its decoder); none for the stored methods.
extern const DecodeMethod* const* const decode_methods;

}  // namespace kavro::lha
