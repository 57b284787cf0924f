// HDI: the FDI header shape with a hard disk's geometry (256- or 512-byte
// sectors), then the disk's sectors.
#include "image/image_formats.h"

namespace kavro::image {

namespace {

bool read_header(platform::File& file, Geometry& geometry, uint64_t& data_offset) {
  return read_fdi_header(file, geometry, data_offset) && !floppy_geometry(geometry) &&
         (geometry.sector_bytes == 256 || geometry.sector_bytes == 512);
}

}  // namespace

const ImageFormat kHdiFormat = {"HDI", layout_header<read_header, Medium::kHardDisk>,
    {"HDI", probe_header<read_header>, open_format<kHdiFormat>}};

}  // namespace kavro::image
