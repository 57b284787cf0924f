// Raw floppy images (HDM and the other raw names): no header, the sectors
// in track order; known by the size table and by what the first sectors hold.
#include <cstring>

#include "image/fat.h"
#include "image/image_formats.h"

namespace kavro::image {

namespace {

struct RawSize {
  uint64_t size;
  Geometry geometry;
};
constexpr RawSize kRawSizes[] = {
    {1261568, {77, 2, 8, 1024}},  // 2HD 1.25 MB
    {1277952, {78, 2, 8, 1024}},  {1294336, {79, 2, 8, 1024}}, {1310720, {80, 2, 8, 1024}},
    {1228800, {80, 2, 15, 512}},  // 2HC 1.21 MB
    {1474560, {80, 2, 18, 512}},  // 2HD 1.44 MB
    {655360, {80, 2, 8, 512}},    // 2DD 640 KB
    {737280, {80, 2, 9, 512}},    // 2DD 720 KB
    {1419264, {77, 2, 9, 1024}},  // 2HD 9 x 1024
};
constexpr uint8_t kMediaBytes[] = {0xFE, 0xF9, 0xFB, 0xF0};

bool read_header(platform::File& file, Geometry& geometry, uint64_t& data_offset) {
  data_offset = 0;
  return raw_geometry(file.size(), geometry) && looks_like_floppy(file, 0, geometry);
}

}  // namespace

bool raw_geometry(uint64_t size, Geometry& geometry) {
  for (const RawSize& row : kRawSizes) {
    if (row.size == size) {
      geometry = row.geometry;
      return true;
    }
  }
  return false;
}

bool looks_like_floppy(platform::File& file, uint64_t offset, const Geometry& geometry) {
  uint8_t boot[512];
  if (!read_exact(file, offset, boot, sizeof boot)) return false;
  if (valid_bpb(boot) || (boot[0] == 0x60 && boot[1] == 0x1C)) return true;
  uint8_t fat[3];
  if (!read_exact(file, offset + geometry.sector_bytes, fat, sizeof fat)) return false;
  return std::memchr(kMediaBytes, fat[0], sizeof kMediaBytes) != nullptr && fat[1] == 0xFF && fat[2] == 0xFF;
}

bool looks_like_hard_disk(platform::File& file, uint64_t offset) {
  uint8_t sector[512];
  if (!read_exact(file, offset, sector, sizeof sector)) return false;
  return std::memcmp(sector + 4, "IPL1", 4) == 0 || (sector[510] == 0x55 && sector[511] == 0xAA) ||
         valid_bpb(sector);
}

const ImageFormat kRawFormat = {"raw disk", layout_header<read_header, Medium::kFloppy>,
    {"raw disk", probe_header<read_header>, open_format<kRawFormat>}};

}  // namespace kavro::image
