#include "lha/decoder.h"
#include "lha/lh3.h"

namespace kavro::lha {

// By the method index of the member stream's method_names: 1 -lh1-, 2 -lh2-,
// 3 -lh3-, 4 -lh4-, 5 -lh5-, 6 -lzs-, 7 -lz5-. The stored methods (0 -lh0-,
// 8 -lz4-) have no row.
const DecodeMethod decode_methods[8] = {
    {nullptr, nullptr, nullptr},
    {adaptive_read_code, fixed_read_position, lh1_start_method, lh1_run_codes},
    {adaptive_read_code, lh2_read_position, lh2_start_method},
    {lh3_read_code, fixed_read_position, lh3_start_method},
    {static_read_code, static_read_position, static_start_method, static_run_codes},
    {static_read_code, static_read_position, static_start_method, static_run_codes},
    {lzs_read_code, lzs_read_position, lzs_start_method, lzs_run_codes},
    {lz5_read_code, lz5_read_position, lz5_start_method, lz5_run_codes},
};

}  // namespace kavro::lha
