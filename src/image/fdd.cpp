// FDD ("VFD1.00"/"VFD1.01"): a header with a memo, then a table of 160 x 26
// sector IDs, each with the absolute offset of its data or a fill byte.
#include <cstring>
#include <memory>
#include <new>

#include "image/image_formats.h"

namespace kavro::image {

namespace {

constexpr uint64_t kTableAt = 0xDC;
constexpr size_t kTracks = 160;
constexpr size_t kSectors = 26;
constexpr size_t kIdBytes = 12;
constexpr uint8_t kNoSector = 0xFF;
constexpr uint32_t kNotStored = 0xFFFFFFFF;

bool read_header(platform::File& file, uint8_t* header) {
  return read_exact(file, 0, header, kTableAt) &&
         (std::memcmp(header, "VFD1.00", 7) == 0 || std::memcmp(header, "VFD1.01", 7) == 0);
}

bool probe(platform::File& file) {
  uint8_t header[kTableAt];
  return read_header(file, header);
}

// Goes through the 160 x 26 IDs in order and collects a record for each sector present, then has
// them placed as one disk. A failure returns before anything is added to `disks`.
bool layout(platform::File& file, std::vector<Disk>& disks, std::string& reason) {
  uint8_t header[kTableAt];
  std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[kTracks * kSectors * kIdBytes]);
  // The null test stands before the read that fills the table. The table takes 49920 bytes, so a
  // file shorter than 220 + 49920 = 50140 bytes is refused.
  if (!read_header(file, header) || table == nullptr ||
      !read_exact(file, kTableAt, table.get(), kTracks * kSectors * kIdBytes)) {
    reason = "the FDD header is damaged";
    return false;
  }
  std::vector<SectorRecord> records;
  for (size_t i = 0; i < kTracks * kSectors; ++i) {
    const uint8_t* id = table.get() + i * kIdBytes;
    if (id[0] == kNoSector) continue;
    SectorRecord record;
    // The track comes from the ID's place in the table: ID 30, at byte 360 of it, belongs to track
    // 1.
    record.track = static_cast<uint32_t>(i / kSectors);
    record.r = id[2];
    record.size_code = id[3];
    uint32_t at = le32(id + 8);
    // A sector without stored data carries only its fill byte; otherwise the offset counts from
    // the start of the file.
    if (at == kNotStored) {
      record.fill = id[4];
    } else {
      record.file_offset = at;
    }
    records.push_back(record);
  }
  Disk disk = place_sectors(records, file.size(), 2);
  disks.push_back(std::move(disk));
  return true;
}

}  // namespace

const ImageFormat kFddFormat = {"FDD", layout, {"FDD", probe, open_format<kFddFormat>}};

}  // namespace kavro::image
