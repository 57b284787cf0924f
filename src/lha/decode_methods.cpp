#include "lha/adaptive_huffman.h"
#include "lha/decoder.h"
#include "lha/larc.h"
#include "lha/lh3.h"
#include "lha/static_huffman.h"

namespace kavro::lha {

// By the method index of the member stream's method_names; the stored
// methods (0 -lh0-, 8 -lz4-) have no row.
constinit const DecodeMethod* const decode_methods[kMethodCount] = {
    nullptr,     &lh1_method, &lh2_method, &lh3_method, &lh4_method, &lh5_method,
    &lzs_method, &lz5_method, nullptr,     &lh6_method, &lh7_method,
};

}  // namespace kavro::lha
