// DCP/DCU: a media byte, a map of the tracks stored, then the stored tracks
// back to back. The maps are often wrong: the file size tells whether the
// map's tracks or all tracks are in the file.
#include <algorithm>

#include "image/image_formats.h"

namespace kavro::image {

namespace {

constexpr uint64_t kHeaderBytes = 0xA2;
constexpr size_t kMapAt = 0x01;
constexpr size_t kMapTracks = 160;
constexpr size_t kAllStoredAt = 0xA1;

struct DcpMedia {
  uint8_t code;
  Geometry geometry;
};
constexpr DcpMedia kMedia[] = {
    {0x01, {77, 2, 8, 1024}},  {0x02, {80, 2, 15, 512}}, {0x03, {80, 2, 18, 512}}, {0x04, {80, 2, 8, 512}},
    {0x05, {80, 2, 9, 512}},   {0x08, {77, 2, 9, 1024}}, {0x11, {77, 2, 26, 256}}, {0x19, {80, 2, 16, 256}},
    {0x21, {77, 2, 26, 256}},
};

struct DcpLayout {
  Geometry geometry;
  uint8_t header[kHeaderBytes];
  bool all_tracks = false;  // the file holds every track, whatever the map says
};

bool read_header(platform::File& file, DcpLayout& layout) {
  if (!read_exact(file, 0, layout.header, kHeaderBytes)) return false;
  const DcpMedia* media = std::find_if(std::begin(kMedia), std::end(kMedia),
                                       [&](const DcpMedia& row) { return row.code == layout.header[0]; });
  if (media == std::end(kMedia)) return false;
  layout.geometry = media->geometry;
  uint64_t track_bytes = static_cast<uint64_t>(layout.geometry.sectors) * layout.geometry.sector_bytes;
  size_t tracks = std::min<size_t>(kMapTracks, layout.geometry.cylinders * layout.geometry.heads);
  size_t mapped = 0;
  for (size_t i = 0; i < tracks; ++i) {
    uint8_t flag = layout.header[kMapAt + i];
    if (flag > 1) return false;
    mapped += flag;
  }
  if (layout.header[kAllStoredAt] > 1) return false;
  uint64_t size = file.size();
  layout.all_tracks = layout.header[kAllStoredAt] == 1 || size == kHeaderBytes + tracks * track_bytes;
  bool sized = layout.all_tracks ? size >= kHeaderBytes + track_bytes : size == kHeaderBytes + mapped * track_bytes;
  return sized && mapped > 0;
}

// N88-BASIC media hold no DOS file system to look for: their header is the
// image, and its volume gets the note of a disk without DOS.
constexpr uint8_t kBasicMedia[] = {0x11, 0x19};

bool probe(platform::File& file) {
  DcpLayout layout;
  if (!read_header(file, layout)) return false;
  return std::find(std::begin(kBasicMedia), std::end(kBasicMedia), layout.header[0]) != std::end(kBasicMedia) ||
         looks_like_floppy(file, kHeaderBytes, layout.geometry);
}

bool layout_disk(platform::File& file, std::vector<Disk>& disks, std::string& reason) {
  DcpLayout layout;
  if (!read_header(file, layout)) {
    reason = "the DCP header is damaged";
    return false;
  }
  if (layout.all_tracks) {
    disks.push_back(linear_disk(kHeaderBytes, layout.geometry, Medium::kFloppy, file.size()));
    return true;
  }
  Disk disk;
  disk.geometry = layout.geometry;
  uint32_t track_bytes = layout.geometry.sectors * layout.geometry.sector_bytes;
  size_t tracks = std::min<size_t>(kMapTracks, layout.geometry.cylinders * layout.geometry.heads);
  uint64_t at = kHeaderBytes;
  for (size_t i = 0; i < tracks; ++i) {
    if (layout.header[kMapAt + i] == 0) continue;
    Extent extent;
    extent.disk_offset = static_cast<uint64_t>(i) * track_bytes;
    extent.file_offset = at;
    extent.length = track_bytes;
    disk.extents.push_back(extent);
    at += track_bytes;
  }
  disk.size = static_cast<uint64_t>(tracks) * track_bytes;
  disks.push_back(std::move(disk));
  return true;
}

}  // namespace

const ImageFormat kDcpFormat = {"DCP", layout_disk, {"DCP", probe, open_format<kDcpFormat>}};

}  // namespace kavro::image
