// HDD ("VHD1.00"): a DCh-byte header with a comment and the geometry.
#include <cstring>

#include "image/image_formats.h"

namespace kavro::image {

namespace {

constexpr uint64_t kDataOffset = 0xDC;
constexpr char kSignature[] = "VHD1.00";

bool read_header(platform::File& file, Geometry& geometry, uint64_t& data_offset) {
  uint8_t header[kDataOffset];
  data_offset = kDataOffset;
  // Seven bytes are compared, so the signature's closing NUL is not required in the file.
  if (!read_exact(file, 0, header, sizeof header) || std::memcmp(header, kSignature, 7) != 0) return false;
  geometry.sector_bytes = le16(header + 0x8E);
  geometry.sectors = header[0x90];
  geometry.heads = header[0x91];
  geometry.cylinders = le16(header + 0x92);
  uint32_t bytes = geometry.sector_bytes;
  // The lower bound also stops a sector size of 0, which would pass the power-of-two test. The
  // geometry's product is not compared with the file's size: one byte beyond the header is enough
  // here.
  return bytes >= 128 && bytes <= 4096 && (bytes & (bytes - 1)) == 0 && geometry.sectors > 0 && geometry.heads > 0 &&
         geometry.cylinders > 0 && file.size() > kDataOffset;
}

}  // namespace

const ImageFormat kHddFormat = {"HDD", layout_header<read_header, Medium::kHardDisk>,
    {"HDD", probe_header<read_header>, open_format<kHddFormat>}};

}  // namespace kavro::image
