// NHD: "T98HDDIMAGE.R0", a comment, the geometry, then the sectors.
#include <cstring>

#include "image/image_formats.h"

namespace kavro::image {

namespace {

constexpr char kSignature[] = "T98HDDIMAGE.R0";  // with its NUL
constexpr size_t kHeaderFields = 0x120;

bool read_header(platform::File& file, Geometry& geometry, uint64_t& data_offset, std::string& comment) {
  uint8_t header[kHeaderFields];
  if (!read_exact(file, 0, header, sizeof header) || std::memcmp(header, kSignature, sizeof kSignature) != 0)
    return false;
  comment = header_text(header + 0x10, 256);
  data_offset = le32(header + 0x110);
  geometry.cylinders = le32(header + 0x114);
  geometry.heads = le16(header + 0x118);
  geometry.sectors = le16(header + 0x11A);
  geometry.sector_bytes = le16(header + 0x11C);
  uint32_t bytes = geometry.sector_bytes;
  return bytes >= 128 && bytes <= 4096 && (bytes & (bytes - 1)) == 0 && geometry.heads > 0 && geometry.sectors > 0 &&
         geometry.cylinders > 0 && data_offset >= kHeaderFields && data_offset < file.size();
}

bool probe(platform::File& file) {
  Geometry geometry;
  uint64_t data_offset = 0;
  std::string comment;
  return read_header(file, geometry, data_offset, comment);
}

bool layout(platform::File& file, std::vector<Disk>& disks, std::string& reason) {
  Geometry geometry;
  uint64_t data_offset = 0;
  std::string comment;
  if (!read_header(file, geometry, data_offset, comment)) {
    reason = "the NHD header is damaged";
    return false;
  }
  disks.push_back(linear_disk(data_offset, geometry, Medium::kHardDisk));
  return true;
}

}  // namespace

const ImageFormat kNhdFormat = {"NHD", probe, layout};
const container::Kind kNhdKind = {"NHD", probe, open_format<kNhdFormat>};

}  // namespace kavro::image
