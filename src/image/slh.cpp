// SLH: "HDIM", the size and the geometry, the sectors from 512 on.
#include <cstring>

#include "image/image_formats.h"

namespace kavro::image {

namespace {

constexpr uint64_t kDataOffset = 512;

// Both outputs are written before the checks are done, so they hold usable values only when this
// returns true.
bool read_header(platform::File& file, Geometry& geometry, uint64_t& data_offset) {
  uint8_t header[0x1C];
  data_offset = kDataOffset;
  if (!read_exact(file, 0, header, sizeof header) || std::memcmp(header, "HDIM", 4) != 0) return false;
  geometry.sector_bytes = le32(header + 0x0C);
  geometry.cylinders = le32(header + 0x10);
  geometry.heads = le32(header + 0x14);
  geometry.sectors = le32(header + 0x18);
  uint32_t bytes = geometry.sector_bytes;
  // A power of two has a single bit set: 512 & 511 is 0, while 768 & 767 leaves 512 and fails. The
  // file must reach past the header, but its size is not compared with the geometry.
  return bytes >= 128 && bytes <= 4096 && (bytes & (bytes - 1)) == 0 && geometry.cylinders > 0 &&
         geometry.cylinders <= 65535 && geometry.heads > 0 && geometry.heads <= 255 && geometry.sectors > 0 &&
         geometry.sectors <= 255 && file.size() > kDataOffset;
}

}  // namespace

const ImageFormat kSlhFormat = {"SLH", layout_header<read_header, Medium::kHardDisk>,
    {"SLH", probe_header<read_header>, open_format<kSlhFormat>}};

}  // namespace kavro::image
