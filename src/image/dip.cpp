// DIP and FIM: a 256-byte header, then a raw floppy image.
#include "image/image_formats.h"

namespace kavro::image {

namespace {

constexpr uint64_t kHeaderBytes = 256;

bool read_header(platform::File& file, Geometry& geometry, uint64_t& data_offset) {
  uint64_t size = file.size();
  data_offset = kHeaderBytes;
  return size > kHeaderBytes && raw_geometry(size - kHeaderBytes, geometry) &&
         looks_like_floppy(file, kHeaderBytes, geometry);
}

}  // namespace

const ImageFormat kDipFormat = {"DIP", layout_header<read_header, Medium::kFloppy>,
    {"DIP", probe_header<read_header>, open_format<kDipFormat>}};

}  // namespace kavro::image
