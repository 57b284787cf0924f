// HDI: the FDI header shape with a hard disk's geometry (256- or 512-byte
// sectors), then the disk's sectors.
#include "image/image_formats.h"

namespace kavro::image {

namespace {

bool read_header(platform::File& file, Geometry& geometry, uint64_t& data_offset) {
  return read_fdi_header(file, geometry, data_offset) && !floppy_geometry(geometry) &&
         (geometry.sector_bytes == 256 || geometry.sector_bytes == 512);
}

bool probe(platform::File& file) {
  Geometry geometry;
  uint64_t data_offset = 0;
  return read_header(file, geometry, data_offset);
}

bool layout(platform::File& file, std::vector<Disk>& disks, std::string& reason) {
  Geometry geometry;
  uint64_t data_offset = 0;
  if (!read_header(file, geometry, data_offset)) {
    reason = "the HDI header is damaged";
    return false;
  }
  disks.push_back(linear_disk(data_offset, geometry, Medium::kHardDisk));
  return true;
}

}  // namespace

const ImageFormat kHdiFormat = {"HDI", probe, layout};
const container::Kind kHdiKind = {"HDI", probe, open_format<kHdiFormat>};

}  // namespace kavro::image
