// DIP and FIM: a 256-byte header, then a raw floppy image.
#include "image/image_formats.h"

namespace kavro::image {

namespace {

constexpr uint64_t kHeaderBytes = 256;

bool probe(platform::File& file) {
  Geometry geometry;
  uint64_t size = file.size();
  return size > kHeaderBytes && raw_geometry(size - kHeaderBytes, geometry) &&
         looks_like_floppy(file, kHeaderBytes, geometry);
}

bool layout(platform::File& file, std::vector<Disk>& disks, std::string& reason) {
  Geometry geometry;
  uint64_t size = file.size();
  if (size <= kHeaderBytes || !raw_geometry(size - kHeaderBytes, geometry)) {
    reason = "no floppy disk has this size";
    return false;
  }
  disks.push_back(linear_disk(kHeaderBytes, geometry, Medium::kFloppy));
  return true;
}

}  // namespace

const ImageFormat kDipFormat = {"DIP", probe, layout};
const container::Kind kDipKind = {"DIP", probe, open_format<kDipFormat>};

}  // namespace kavro::image
