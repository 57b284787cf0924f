// HDD ("VHD1.00"): a DCh-byte header with a comment and the geometry.
#include <cstring>

#include "image/image_formats.h"

namespace kavro::image {

namespace {

constexpr uint64_t kDataOffset = 0xDC;
constexpr char kSignature[] = "VHD1.00";

bool read_header(platform::File& file, Geometry& geometry, std::string& comment) {
  uint8_t header[kDataOffset];
  if (!read_exact(file, 0, header, sizeof header) || std::memcmp(header, kSignature, 7) != 0) return false;
  comment = header_text(header + 0x08, 128);
  geometry.sector_bytes = le16(header + 0x8E);
  geometry.sectors = header[0x90];
  geometry.heads = header[0x91];
  geometry.cylinders = le16(header + 0x92);
  uint32_t bytes = geometry.sector_bytes;
  return bytes >= 128 && bytes <= 4096 && (bytes & (bytes - 1)) == 0 && geometry.sectors > 0 && geometry.heads > 0 &&
         geometry.cylinders > 0 && file.size() > kDataOffset;
}

bool probe(platform::File& file) {
  Geometry geometry;
  std::string comment;
  return read_header(file, geometry, comment);
}

bool layout(platform::File& file, std::vector<Disk>& disks, std::string& reason) {
  Geometry geometry;
  std::string comment;
  if (!read_header(file, geometry, comment)) {
    reason = "the HDD header is damaged";
    return false;
  }
  disks.push_back(linear_disk(kDataOffset, geometry, Medium::kHardDisk));
  return true;
}

}  // namespace

const ImageFormat kHddFormat = {"HDD", probe, layout};
const container::Kind kHddKind = {"HDD", probe, open_format<kHddFormat>};

}  // namespace kavro::image
