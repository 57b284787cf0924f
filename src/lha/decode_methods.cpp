/*
 * Ties each method text to its dictionary bits, length offset and decoder, and derives from that
 * one table the array of decoder pointers that decode_methods exposes. Both share the row order,
 * so a method's index picks the same method in either.
 */
#include <array>
#include <cstddef>
#include <utility>

#include "lha/adaptive_huffman.h"
#include "lha/decoder.h"
#include "lha/larc.h"
#include "lha/lh3.h"
#include "lha/member_stream.h"
#include "lha/static_huffman.h"

namespace kavro::lha {

// A new method is one row here, with its decoder.
constexpr MethodName method_names[kMethodCount] = {
    {"-lh0-", 13, kLengthOffset, nullptr},
    {"-lh1-", 12, kLengthOffset, &lh1_method},
    {"-lh2-", 13, kLengthOffset, &lh2_method},
    {"-lh3-", 13, kLengthOffset, &lh3_method},
    {"-lh4-", 12, kLengthOffset, &lh4_method},
    {"-lh5-", 13, kLengthOffset, &lh5_method},
    {"-lzs-", 11, kLengthOffset + 1, &lzs_method},  // its shortest match is 2 bytes
    {"-lz5-", 12, kLengthOffset, &lz5_method},
    {"-lz4-", 13, kLengthOffset, nullptr},
    {"-lh6-", 15, kLengthOffset, &lh6_method},
    {"-lh7-", 16, kLengthOffset, &lh7_method},
};

namespace {

template <size_t... index>
constexpr std::array<const DecodeMethod*, kMethodCount> decoders_of(std::index_sequence<index...>) {
  // The pack expands to method_names[0].decode, method_names[1].decode and so on: entry 1 is
  // &lh1_method, while entries 0 (-lh0-) and 8 (-lz4-) are null, so test an entry before calling
  // through it.
  return {method_names[index].decode...};
}

constexpr std::array<const DecodeMethod*, kMethodCount> decoder_rows =
    decoders_of(std::make_index_sequence<kMethodCount>{});

}  // namespace

// Set at compile time, so initialisers of statics in other sources can already read it. The extern
// declaration in decoder.h gives this const external linkage.
constinit const DecodeMethod* const* const decode_methods = decoder_rows.data();

}  // namespace kavro::lha
