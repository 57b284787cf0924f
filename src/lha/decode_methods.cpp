#include "lha/decoder.h"

namespace kavro::lha {

const DecodeMethod decode_methods[8] = {};

}  // namespace kavro::lha
