// Fixed VHD: the sectors, then a 512-byte footer "conectix" with big-endian
// fields; the footer's CHS is the geometry a PC-98 partition table needs.
#include <cstring>

#include "image/image_formats.h"

namespace kavro::image {

namespace {

constexpr uint64_t kFooterBytes = 512;
constexpr uint32_t kFixedDisk = 2;

bool read_footer(platform::File& file, Geometry& geometry) {
  uint64_t size = file.size();
  // A fixed VHD is whole sectors and the footer: any other size is no VHD,
  // and its end is not read for nothing.
  if (size <= kFooterBytes || size % kFooterBytes != 0) return false;
  uint8_t footer[kFooterBytes];
  if (!read_exact(file, size - kFooterBytes, footer, sizeof footer) || std::memcmp(footer, "conectix", 8) != 0)
    return false;
  uint32_t type = be16(footer + 0x3C) << 16 | be16(footer + 0x3E);
  geometry.cylinders = be16(footer + 0x38);
  geometry.heads = footer[0x3A];
  geometry.sectors = footer[0x3B];
  geometry.sector_bytes = 512;
  return type == kFixedDisk && geometry.cylinders > 0 && geometry.heads > 0 && geometry.sectors > 0;
}

bool probe(platform::File& file) {
  Geometry geometry;
  return read_footer(file, geometry);
}

bool layout(platform::File& file, std::vector<Disk>& disks, std::string& reason) {
  Geometry geometry;
  if (!read_footer(file, geometry)) {
    reason = "the VHD footer is damaged, or the VHD is not of fixed size";
    return false;
  }
  // The footer's CHS may round the size down; the sectors are all before it.
  Disk disk = linear_disk(0, Geometry{1, 1, static_cast<uint32_t>((file.size() - kFooterBytes) / 512), 512},
                          Medium::kHardDisk, file.size() - kFooterBytes);
  disk.geometry = geometry;
  disks.push_back(std::move(disk));
  return true;
}

}  // namespace

const ImageFormat kVhdFormat = {"VHD", layout, {"VHD", probe, open_format<kVhdFormat>}};

}  // namespace kavro::image
