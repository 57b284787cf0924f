// NHD: "T98HDDIMAGE.R0", a comment (not a label), the geometry, then the
// sectors.
#include <cstring>

#include "image/image_formats.h"

namespace kavro::image {

namespace {

constexpr char kSignature[] = "T98HDDIMAGE.R0";  // with its NUL
constexpr size_t kHeaderFields = 0x120;

bool read_header(platform::File& file, Geometry& geometry, uint64_t& data_offset) {
  uint8_t header[kHeaderFields];
  if (!read_exact(file, 0, header, sizeof header) || std::memcmp(header, kSignature, sizeof kSignature) != 0)
    return false;
  data_offset = le32(header + 0x110);
  geometry.cylinders = le32(header + 0x114);
  geometry.heads = le16(header + 0x118);
  geometry.sectors = le16(header + 0x11A);
  geometry.sector_bytes = le16(header + 0x11C);
  uint32_t bytes = geometry.sector_bytes;
  return bytes >= 128 && bytes <= 4096 && (bytes & (bytes - 1)) == 0 && geometry.heads > 0 && geometry.sectors > 0 &&
         geometry.cylinders > 0 && data_offset >= kHeaderFields && data_offset < file.size();
}

}  // namespace

// Its mark at 0 is a definite signature.
const ImageFormat kNhdFormat = {"NHD", layout_header<read_header, Medium::kHardDisk>,
    {"NHD", probe_header<read_header>, open_format<kNhdFormat>, probe_header<read_header>}};

}  // namespace kavro::image
