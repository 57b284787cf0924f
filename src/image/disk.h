// A disk as the containers describe it: where each stretch of the disk's
// bytes lies in the image file. A raw, FDI or HDI image is one stretch; D88,
// NFD, FDD and DCP store sectors one by one (in any order, some missing, some
// only a fill byte), so the disk is the list of its sectors in C/H/R order.
// Nothing of the disk's bytes is held here: the file is read where needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kavro::image {

// One stretch of the disk: `length` bytes from `disk_offset` on, read from
// `file_offset`, or every byte `fill` where the container stored none.
struct Extent {
  uint64_t disk_offset = 0;
  uint64_t file_offset = 0;
  uint32_t length = 0;
  int16_t fill = -1;  // -1: stored in the file
};

struct Geometry {
  uint32_t cylinders = 0;
  uint32_t heads = 0;
  uint32_t sectors = 0;  // per track
  uint32_t sector_bytes = 0;
};

enum class Medium : uint8_t { kFloppy, kHardDisk };

struct Disk {
  std::vector<Extent> extents;  // ascending, not overlapping
  uint64_t size = 0;            // bytes the geometry spans
  Geometry geometry;
  Medium medium = Medium::kFloppy;
  std::string name;  // the container's own name of the disk (D88 name, NFD comment)
  bool cut_short = false;  // the file ends before the disk: its last stretches are missing
  // A disk of a file that holds many is described only when it is entered,
  // so that a file of a thousand disks costs one disk's tables: `load`
  // fills in the extents from the disk's header at `source` in the file.
  bool (*load)(platform::File& file, Disk& disk, std::string& reason) = nullptr;
  uint64_t source = 0;
  // Not empty: the disk cannot be read at all, and this says why (its note).
  std::string unreadable;
};

// Sectors are placed from track 0 on: track = cylinder * heads + head.
constexpr uint32_t kMaxTracks = 164;
constexpr uint32_t kMaxSectorsPerTrack = 64;
constexpr uint32_t kMaxSizeCode = 5;  // 128 << 5 = 4096 bytes

// A disk that is one stretch of the file from `offset` on, as far as the
// file of `file_size` bytes holds it.
Disk linear_disk(uint64_t offset, const Geometry& geometry, Medium medium, uint64_t file_size);

// One sector as a container's table lists it.
struct SectorRecord {
  uint32_t track = 0;
  uint32_t r = 0;     // sector number, from 1
  uint32_t size_code = 0;  // N: 128 << N bytes
  uint64_t file_offset = 0;
  int16_t fill = -1;  // -1: the data is in the file
};

// Builds a floppy disk from its sector records: the sector size most
// records have is the disk's, sectors are placed by track and R (the order in
// the file does not matter), a sector listed twice counts once, and sectors
// of another size or with data outside the file are left out (reading
// them fails). The records may be in any order.
Disk place_sectors(const std::vector<SectorRecord>& records, uint64_t file_size, uint32_t heads);

// Reads the disk's bytes through the image file, seeking for every read.
class DiskReader {
 public:
  DiskReader(platform::File& file, const Disk& disk) : file_(file), disk_(disk) {}
  // Exactly n bytes at `offset` of the disk, or false with reason() set.
  bool read(uint64_t offset, uint8_t* out, size_t n);
  const std::string& reason() const { return reason_; }
  // The last read failed because the container stores no such sector, not
  // because the image file could not be read.
  bool missing() const { return missing_; }
  const Disk& disk() const { return disk_; }

 private:
  platform::File& file_;
  const Disk& disk_;
  std::string reason_;
  bool missing_ = false;
};

// Little-endian fields of a header.
inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }

// Exactly n bytes at `offset` of the file.
bool read_exact(platform::File& file, uint64_t offset, uint8_t* out, size_t n);

// A text field of a header: up to the first NUL, at most `limit` bytes.
std::string header_text(const uint8_t* field, size_t limit);

}  // namespace kavro::image
