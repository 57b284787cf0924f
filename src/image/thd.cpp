// THD: a 256-byte header that gives the cylinders; 8 heads, 33 sectors of
// 256 bytes. Known by the size the header implies and the first sector.
#include "image/image_formats.h"

namespace kavro::image {

namespace {

constexpr uint64_t kDataOffset = 256;
constexpr Geometry kTrack = {0, 8, 33, 256};

bool read_header(platform::File& file, Geometry& geometry, uint64_t& data_offset) {
  uint8_t header[2];
  data_offset = kDataOffset;
  if (!read_exact(file, 0, header, sizeof header)) return false;
  geometry = kTrack;
  geometry.cylinders = le16(header);
  uint64_t span = static_cast<uint64_t>(geometry.cylinders) * kTrack.heads * kTrack.sectors * kTrack.sector_bytes;
  return geometry.cylinders > 0 && file.size() == kDataOffset + span && looks_like_hard_disk(file, kDataOffset);
}

}  // namespace

const ImageFormat kThdFormat = {"THD", layout_header<read_header, Medium::kHardDisk>,
    {"THD", probe_header<read_header>, open_format<kThdFormat>}};

}  // namespace kavro::image
