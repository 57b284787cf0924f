/*
 * Resets the reader for a new member; the refill comes last, using that state.
 */
#include "lha/bit_reader.h"

namespace kavro::lha {

void BitReader::init_bits(platform::ReadStream* in, uint64_t data_bytes) {
  in_ = in;
  at_end_ = false;
  buffer_ = 0;
  count_ = 0;
  filler_bits_ = 0;
  data_left_ = data_bytes;
  refill();
}

}  // namespace kavro::lha
