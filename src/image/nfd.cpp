// NFD r0 and r1: "T98FDDIMAGE.R0"/".R1", a comment, a table of sector IDs
// (r0: a fixed 163 x 26 table; r1: a table per track), then the sectors'
// data back to back in table order.
#include <cstring>
#include <memory>
#include <new>

#include "image/image_formats.h"

namespace kavro::image {

namespace {

constexpr size_t kFixedHeader = 0x120;
constexpr size_t kIdBytes = 16;
constexpr size_t kR0Tracks = 163;
constexpr size_t kR0Sectors = 26;
constexpr uint8_t kNoSector = 0xFF;
constexpr size_t kR1TrackIdBytes = 16;
// Caps both counts of an r1 track, which keeps its ID buffer within (255 + 255) x 16 = 8160 bytes
// whatever the file claims.
constexpr uint32_t kMaxIdsPerTrack = 255;

struct NfdHeader {
  uint8_t bytes[kFixedHeader];
  uint64_t data_offset = 0;
  uint32_t heads = 2;
};

bool read_header(platform::File& file, const char* signature, NfdHeader& header) {
  // Fifteen bytes take in the 14 characters of the mark and its closing NUL, so a longer name with
  // the same beginning does not match.
  if (!read_exact(file, 0, header.bytes, kFixedHeader) || std::memcmp(header.bytes, signature, 15) != 0) return false;
  header.data_offset = le32(header.bytes + 0x110);
  // Any value other than 1 is taken as two heads.
  header.heads = header.bytes[0x115] == 1 ? 1 : 2;
  return header.data_offset >= kFixedHeader && header.data_offset <= file.size();
}

// Code 0 is 128 bytes and code 3 is 1024. The mask limits the shift to 7, so the largest sector is
// 16384 bytes and code 8 counts as 0.
uint64_t sector_bytes(uint8_t size_code) { return 128ull << (size_code & 7); }

bool finish(platform::File& file, const NfdHeader& header, const std::vector<SectorRecord>& records,
            std::vector<Disk>& disks) {
  Disk disk = place_sectors(records, file.size(), header.heads);
  disk.name = header_text(header.bytes + 0x10, 256);
  disks.push_back(std::move(disk));
  return true;
}

bool probe_r0(platform::File& file) {
  NfdHeader header;
  return read_header(file, "T98FDDIMAGE.R0", header);
}

bool layout_r0(platform::File& file, std::vector<Disk>& disks, std::string& reason) {
  NfdHeader header;
  // The table takes 163 x 26 x 16 = 67808 bytes, so it is kept on the heap; a failed allocation is
  // caught before the read below uses the pointer.
  std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[kR0Tracks * kR0Sectors * kIdBytes]);
  if (!read_header(file, "T98FDDIMAGE.R0", header) || table == nullptr ||
      !read_exact(file, kFixedHeader, table.get(), kR0Tracks * kR0Sectors * kIdBytes)) {
    reason = "the NFD header is damaged";
    return false;
  }
  std::vector<SectorRecord> records;
  // The IDs hold no file offsets: each sector's place follows from the sizes of those before it,
  // so the table must be walked in order.
  uint64_t at = header.data_offset;
  for (size_t i = 0; i < kR0Tracks * kR0Sectors; ++i) {
    const uint8_t* id = table.get() + i * kIdBytes;
    // An empty slot has no data in the file, so `at` stays where it is.
    if (id[0] == kNoSector) continue;
    SectorRecord record;
    // Each track owns 26 slots, used or not: slot 30 belongs to track 1.
    record.track = static_cast<uint32_t>(i / kR0Sectors);
    record.r = id[2];
    record.size_code = id[3];
    record.file_offset = at;
    records.push_back(record);
    at += sector_bytes(id[3]);
  }
  return finish(file, header, records, disks);
}

bool probe_r1(platform::File& file) {
  NfdHeader header;
  return read_header(file, "T98FDDIMAGE.R1", header);
}

bool layout_r1(platform::File& file, std::vector<Disk>& disks, std::string& reason) {
  NfdHeader header;
  uint8_t offsets[kMaxTracks * 4];
  if (!read_header(file, "T98FDDIMAGE.R1", header) || !read_exact(file, kFixedHeader, offsets, sizeof offsets)) {
    reason = "the NFD header is damaged";
    return false;
  }
  std::vector<SectorRecord> records;
  std::vector<uint8_t> ids;
  uint64_t at = header.data_offset;
  for (uint32_t track = 0; track < kMaxTracks; ++track) {
    // Each track has a 4-byte file offset to its own ID table, and 0 marks a track without one.
    uint64_t table_at = le32(offsets + 4 * track);
    uint8_t track_id[kR1TrackIdBytes];
    if (table_at == 0 || !read_exact(file, table_at, track_id, sizeof track_id)) continue;
    uint32_t sectors = std::min<uint32_t>(le16(track_id), kMaxIdsPerTrack);
    uint32_t specials = std::min<uint32_t>(le16(track_id + 2), kMaxIdsPerTrack);
    // The sector IDs come first and the special ones follow in the same buffer, which is why the
    // specials are indexed from `sectors` below.
    ids.resize(static_cast<size_t>(sectors + specials) * kIdBytes);
    if (!read_exact(file, table_at + kR1TrackIdBytes, ids.data(), ids.size())) continue;
    for (uint32_t i = 0; i < sectors; ++i) {
      const uint8_t* id = ids.data() + i * kIdBytes;
      if (id[0] == kNoSector) continue;
      SectorRecord record;
      record.track = track;
      record.r = id[2];
      record.size_code = id[3];
      // Taken before `at` steps over the retries, so the record points to the first stored copy.
      // With size code 3 and a retry count of 2, the next sector begins 3 x 1024 = 3072 bytes
      // further on.
      record.file_offset = at;
      records.push_back(record);
      // A sector read again on retry is stored once per try.
      at += sector_bytes(id[3]) * (1u + id[0x0A]);
    }
    // Special entries yield no records, but their data lies between this track's sectors and the
    // next track's, so their lengths must still be added.
    for (uint32_t i = 0; i < specials; ++i) at += le32(ids.data() + (sectors + i) * kIdBytes + 0x0A);
  }
  return finish(file, header, records, disks);
}

}  // namespace

// Their marks at 0 are definite signatures.
const ImageFormat kNfdR0Format = {"NFD r0", layout_r0, {"NFD", probe_r0, open_format<kNfdR0Format>, probe_r0}};
// Both revisions give their kind the same name, "NFD"; only the format's own name tells them
// apart.
const ImageFormat kNfdR1Format = {"NFD r1", layout_r1, {"NFD", probe_r1, open_format<kNfdR1Format>, probe_r1}};

}  // namespace kavro::image
