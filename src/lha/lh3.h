// -lh3-: static Huffman codes in blocks over a 286-symbol alphabet, with
// the fixed position code of fixed_positions.h or one the block sends.
#pragma once

#include <cstdint>

#include "lha/decoder.h"

namespace kavro::lha {

constexpr unsigned kLh3CodeSymbols = 286;
constexpr unsigned kLh3EscapeCode = 285;   // followed by 8 plain bits, as in -lh2-

extern const DecodeMethod lh3_method;

}  // namespace kavro::lha
