// FDI: a 32-byte header in a 4 KiB block, then the raw sectors.
#include "image/image_formats.h"

namespace kavro::image {

namespace {

constexpr size_t kHeaderFields = 32;
// A data offset above 1 MiB is refused, and one below 32 would lie inside the header fields.
constexpr uint32_t kMaxHeaderBytes = 0x100000;

// FDI and HDI share a header shape, so the geometry decides: this reader keeps what
// floppy_geometry accepts, and the HDI reader takes only what it rejects. One file can never match
// both.
bool read_header(platform::File& file, Geometry& geometry, uint64_t& data_offset) {
  return read_fdi_header(file, geometry, data_offset) && floppy_geometry(geometry);
}

}  // namespace

bool floppy_geometry(const Geometry& geometry) {
  // Only upper limits are tested here; zero counts have already been refused by read_fdi_header,
  // which both callers run first.
  return geometry.heads <= 2 && geometry.cylinders <= 100 && geometry.sectors <= 64;
}

bool read_fdi_header(platform::File& file, Geometry& geometry, uint64_t& data_offset) {
  uint8_t header[kHeaderFields];
  if (!read_exact(file, 0, header, sizeof header) || le32(header) != 0) return false;
  data_offset = le32(header + 0x08);
  uint64_t data_size = le32(header + 0x0C);
  geometry.sector_bytes = le32(header + 0x10);
  geometry.sectors = le32(header + 0x14);
  geometry.heads = le32(header + 0x18);
  geometry.cylinders = le32(header + 0x1C);
  uint32_t bytes = geometry.sector_bytes;
  // A power of two shares no bit with the number below it: 1024 & 1023 is 0, while 1000 & 999
  // leaves 992 and is refused.
  if (bytes < 128 || bytes > 4096 || (bytes & (bytes - 1)) != 0) return false;
  if (geometry.sectors == 0 || geometry.sectors > 255 || geometry.heads == 0 || geometry.heads > 255 ||
      geometry.cylinders == 0 || geometry.cylinders > 65535)
    return false;
  if (data_offset < kHeaderFields || data_offset > kMaxHeaderBytes) return false;
  // Widening the first factor keeps the whole product in 64 bits; 1024 x 8 x 2 x 77 gives 1261568.
  uint64_t span = static_cast<uint64_t>(bytes) * geometry.sectors * geometry.heads * geometry.cylinders;
  // The data size names the product; a file cut short is still this image.
  return span == data_size && file.size() > data_offset;
}

const ImageFormat kFdiFormat = {"FDI", layout_header<read_header, Medium::kFloppy>,
    {"FDI", probe_header<read_header>, open_format<kFdiFormat>}};

}  // namespace kavro::image
