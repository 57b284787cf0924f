#include "lha/bit_reader.h"

namespace kavro::lha {

void BitReader::init_bits(platform::ReadStream* in) {
  in_ = in;
  at_end_ = false;
  buffer_ = 0;
  count_ = 0;
  refill();
}

}  // namespace kavro::lha
