// D88: a header with the disk's name, size and track table, then each track
// as sectors with a 16-byte header of their own. Several disks may follow
// one another in one file; each is a disk of the image.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "image/image_formats.h"

namespace kavro::image {

namespace {

constexpr uint64_t kHeaderBytes = 0x2B0;
constexpr uint64_t kTrackTable = 0x20;
constexpr size_t kSectorHeaderBytes = 16;
constexpr uint8_t kMedia[] = {0x00, 0x10, 0x20, 0x30, 0x40};
// A known faulty converter writes 1000h sectors for 10h.
constexpr uint32_t kFaultySectorCount = 0x1000;

struct D88Header {
  uint8_t bytes[kHeaderBytes];
  uint64_t size = 0;  // of this disk, header included, cut to the file; 0: the field is no size
  uint64_t first_track = 0;
  size_t tracks = 0;
};

// The header of the disk at `offset`; false when it is not a D88 disk. A
// size field smaller than the header leaves `size` 0: the disk's own tracks
// then tell where the next disk begins.
bool read_header(platform::File& file, uint64_t offset, D88Header& header) {
  uint64_t file_size = file.size();
  if (offset >= file_size || file_size - offset < kHeaderBytes) return false;
  if (!read_exact(file, offset, header.bytes, kHeaderBytes)) return false;
  if (std::find(std::begin(kMedia), std::end(kMedia), header.bytes[0x1B]) == std::end(kMedia)) return false;
  uint64_t size = le32(header.bytes + 0x1C);
  // A size field that lies beyond the file: the disk ends with the file.
  header.size = size < kHeaderBytes ? 0 : std::min(size, file_size - offset);
  // The track table ends where the first track begins (older files carry
  // fewer than 164 entries).
  uint64_t first = kHeaderBytes;
  for (size_t i = 0; i < kMaxTracks; ++i) {
    uint64_t at = le32(header.bytes + kTrackTable + 4 * i);
    if (at != 0 && at < first) first = at;
  }
  if (first < kTrackTable + 4) return false;
  header.first_track = first;
  header.tracks = std::min<size_t>(kMaxTracks, (first - kTrackTable) / 4);
  return true;
}

// The header's fields agree with each other and the first track begins
// with a sector header that a D88 writer would write: plain files of other
// kinds pass none of this by chance.
bool probe(platform::File& file) {
  D88Header header;
  if (!read_header(file, 0, header) || header.size == 0) return false;
  uint8_t protect = header.bytes[0x1A];
  if ((protect != 0x00 && protect != 0x10) || header.first_track + kSectorHeaderBytes > header.size) return false;
  uint8_t sector[kSectorHeaderBytes];
  if (!read_exact(file, header.first_track, sector, sizeof sector)) return false;
  uint32_t count = le16(sector + 4);
  bool counted = (count > 0 && count <= kMaxSectorsPerTrack) || count == kFaultySectorCount;
  return counted && sector[2] > 0 && sector[3] <= kMaxSizeCode && le16(sector + 0x0E) == (128u << sector[3]);
}

// The sectors of one track, in the file's order; at most as many as the
// first sector's count says and the disk can hold. The track is read in a
// few large pieces rather than one read per sector header: `piece` holds
// kPieceBytes of the file from `piece_at` on.
constexpr size_t kPieceBytes = 65536;

struct TrackReader {
  platform::File& file;
  uint64_t disk_offset;
  uint64_t disk_size;
  std::unique_ptr<uint8_t[]> piece;
  uint64_t piece_at = 0;
  size_t piece_length = 0;

  // The 16 bytes of a sector header at `at` of the disk; false beyond it.
  bool header(uint64_t at, uint8_t* out) {
    if (at + kSectorHeaderBytes > disk_size) return false;
    if (piece_length == 0 || at < piece_at || at + kSectorHeaderBytes > piece_at + piece_length) {
      size_t length = static_cast<size_t>(std::min<uint64_t>(kPieceBytes, disk_size - at));
      piece_length = 0;
      if (!read_exact(file, disk_offset + at, piece.get(), length)) return false;
      piece_at = at;
      piece_length = length;
    }
    std::memcpy(out, piece.get() + (at - piece_at), kSectorHeaderBytes);
    return true;
  }
};

// Walks one track's sector headers; returns where the track ends (the disk
// offset after its last sector read).
uint64_t read_track(TrackReader& reader, uint32_t track, uint64_t at, std::vector<SectorRecord>* records) {
  uint32_t count = kMaxSectorsPerTrack;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t sector[kSectorHeaderBytes];
    if (!reader.header(at, sector)) return at;
    if (i == 0) {
      count = le16(sector + 4);
      if (count == kFaultySectorCount) count = 0x10;
      count = std::min(count, kMaxSectorsPerTrack);
    }
    uint32_t length = le16(sector + 0x0E);
    SectorRecord record;
    record.track = track;
    record.r = sector[2];
    record.size_code = sector[3];
    record.file_offset = reader.disk_offset + at + kSectorHeaderBytes;
    // The data length is what the file holds; a size code that disagrees
    // with it cannot be placed.
    if (records != nullptr && sector[3] <= kMaxSizeCode && length == (128u << sector[3])) records->push_back(record);
    at += kSectorHeaderBytes + length;
  }
  return at;
}

// Walks every track of the disk whose header is `header`: its sector
// records where `records` is given; returns where its last track ends.
uint64_t walk_tracks(platform::File& file, uint64_t offset, const D88Header& header, uint64_t span,
                     std::vector<SectorRecord>* records, std::string& reason) {
  std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kPieceBytes]);
  if (piece == nullptr) {
    reason = "not enough memory";
    return 0;
  }
  TrackReader reader{file, offset, span, std::move(piece)};
  uint64_t end = 0;
  for (size_t track = 0; track < header.tracks; ++track) {
    uint64_t at = le32(header.bytes + kTrackTable + 4 * track);
    if (at != 0 && at < span) end = std::max(end, read_track(reader, static_cast<uint32_t>(track), at, records));
  }
  return end;
}

// Fills in the sectors of the disk whose header is at disk.source.
bool load_disk(platform::File& file, Disk& disk, std::string& reason) {
  D88Header header;
  if (!read_header(file, disk.source, header) || header.size == 0) {
    reason = "the D88 disk's header cannot be read";
    return false;
  }
  std::vector<SectorRecord> records;
  walk_tracks(file, disk.source, header, header.size, &records, reason);
  if (!reason.empty()) return false;
  Disk placed = place_sectors(records, file.size(), 2);
  placed.name = std::move(disk.name);
  placed.load = disk.load;
  placed.source = disk.source;
  disk = std::move(placed);
  return true;
}

// The disks of the file, described by their headers only: each is read
// when it is entered. A disk whose size field is no size is a note, and the
// next disk is looked for where its tracks end.
bool layout(platform::File& file, std::vector<Disk>& disks, std::string& reason) {
  uint64_t offset = 0;
  D88Header header;
  while (read_header(file, offset, header)) {
    Disk disk;
    disk.name = header_text(header.bytes, 17);
    disk.source = offset;
    disk.load = load_disk;
    uint64_t size = header.size;
    if (size == 0) {
      disk.unreadable = "the D88 disk's size field is " + std::to_string(le32(header.bytes + 0x1C));
      size = walk_tracks(file, offset, header, file.size() - offset, nullptr, reason);
      if (!reason.empty()) return false;
    }
    disks.push_back(std::move(disk));
    if (size == 0) break;
    offset += size;
  }
  if (disks.empty()) reason = "the D88 header is damaged";
  // A disk whose tracks hold no usable sector is still a disk of the file:
  // its volume says so in a note.
  return !disks.empty();
}

}  // namespace

const ImageFormat kD88Format = {"D88", layout, {"D88", probe, open_format<kD88Format>}};

}  // namespace kavro::image
