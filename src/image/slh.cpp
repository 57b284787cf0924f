// SLH: "HDIM", the size and the geometry, the sectors from 512 on.
#include <cstring>

#include "image/image_formats.h"

namespace kavro::image {

namespace {

constexpr uint64_t kDataOffset = 512;

bool read_header(platform::File& file, Geometry& geometry) {
  uint8_t header[0x1C];
  if (!read_exact(file, 0, header, sizeof header) || std::memcmp(header, "HDIM", 4) != 0) return false;
  geometry.sector_bytes = le32(header + 0x0C);
  geometry.cylinders = le32(header + 0x10);
  geometry.heads = le32(header + 0x14);
  geometry.sectors = le32(header + 0x18);
  uint32_t bytes = geometry.sector_bytes;
  return bytes >= 128 && bytes <= 4096 && (bytes & (bytes - 1)) == 0 && geometry.cylinders > 0 &&
         geometry.cylinders <= 65535 && geometry.heads > 0 && geometry.heads <= 255 && geometry.sectors > 0 &&
         geometry.sectors <= 255 && file.size() > kDataOffset;
}

bool probe(platform::File& file) {
  Geometry geometry;
  return read_header(file, geometry);
}

bool layout(platform::File& file, std::vector<Disk>& disks, std::string& reason) {
  Geometry geometry;
  if (!read_header(file, geometry)) {
    reason = "the SLH header is damaged";
    return false;
  }
  disks.push_back(linear_disk(kDataOffset, geometry, Medium::kHardDisk));
  return true;
}

}  // namespace

const ImageFormat kSlhFormat = {"SLH", probe, layout};
const container::Kind kSlhKind = {"SLH", probe, open_format<kSlhFormat>};

}  // namespace kavro::image
