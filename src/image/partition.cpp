#include "image/partition.h"

#include <algorithm>
#include <cstring>

#include "image/fat.h"

namespace kavro::image {

namespace {

constexpr size_t kSectorBytes = 512;
constexpr size_t kPc98EntryBytes = 32;
constexpr size_t kPc98Entries = 16;
constexpr size_t kMbrTable = 0x1BE;
constexpr size_t kMbrEntries = 4;
constexpr size_t kMbrEntryBytes = 16;

// The names a PC-98 IPL carries at offset 4.
constexpr const char* kIplMarks[] = {"IPL1", "Linux 98", "GRUB/98 "};

// What the first sector of a partition holds.
enum class Boot : uint8_t { kBpb, kOther, kUnreadable };

Boot read_boot(DiskReader& disk, uint64_t offset) {
  uint8_t boot[kSectorBytes];
  if (!disk.read(offset, boot, sizeof boot)) return Boot::kUnreadable;
  return valid_bpb(boot) ? Boot::kBpb : Boot::kOther;
}

// The type bytes that name a FAT partition: the PC-98 table's sid, an MBR's type.
constexpr uint8_t kPc98FatTypes[] = {0x01, 0x11, 0x21, 0x61};
constexpr uint8_t kMbrFatTypes[] = {0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E};

template <size_t N>
bool listed(const uint8_t (&types)[N], uint8_t type) {
  return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

// The spot's note from what its first sector holds: a partition that should
// hold FAT but cannot be read, or whose BPB is damaged, is a fault; one of
// another system is passed over.
void judge_spot(DiskReader& disk, VolumeSpot& spot, bool fat_type, const std::string& type) {
  std::string number = "partition " + std::to_string(spot.partition);
  switch (read_boot(disk, spot.offset)) {
    case Boot::kBpb:
      return;
    case Boot::kUnreadable:
      spot.passed_over = number + " cannot be read: " + disk.reason();
      spot.damaged = true;
      return;
    case Boot::kOther:
      spot.damaged = fat_type;
      spot.passed_over = fat_type ? number + "'s boot sector holds no valid BPB (type " + type + ")"
                                  : number + " holds no DOS file system (type " + type + ")";
      return;
  }
}

bool pc98_ipl(const uint8_t* sector0) {
  for (const char* mark : kIplMarks) {
    if (std::memcmp(sector0 + 4, mark, std::strlen(mark)) == 0) return true;
  }
  return false;
}

// Adds the spot unless an earlier entry begins there already.
void add_spot(std::vector<VolumeSpot>& spots, VolumeSpot spot) {
  for (const VolumeSpot& other : spots) {
    if (other.offset == spot.offset) return;
  }
  spots.push_back(std::move(spot));
}

std::string hex_byte(uint8_t value) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string{digits[value >> 4], digits[value & 15]} + "h";
}

void read_pc98_table(DiskReader& disk, std::vector<VolumeSpot>& spots) {
  const Geometry& geometry = disk.disk().geometry;
  uint32_t sector_bytes = geometry.sector_bytes == 0 ? kSectorBytes : geometry.sector_bytes;
  size_t count = std::min(kPc98Entries, sector_bytes / kPc98EntryBytes);
  uint8_t table[kPc98Entries * kPc98EntryBytes];
  if (!disk.read(sector_bytes, table, count * kPc98EntryBytes)) {
    VolumeSpot spot;
    spot.passed_over = "the partition table cannot be read: " + disk.reason();
    spot.damaged = true;
    spots.push_back(spot);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = table + i * kPc98EntryBytes;
    bool unused = true;
    for (size_t b = 0; b < 16; ++b) unused = unused && entry[b] == 0;
    if (unused) continue;
    // The start sector is counted from 0; the container's geometry turns the
    // address into a sector number.
    uint64_t lba = (static_cast<uint64_t>(le16(entry + 0x0A)) * geometry.heads + entry[0x09]) * geometry.sectors +
                   entry[0x08];
    VolumeSpot spot;
    spot.offset = lba * sector_bytes;
    spot.partition = static_cast<int>(i + 1);
    if (spot.offset == 0 || spot.offset >= disk.disk().size) continue;
    judge_spot(disk, spot, listed(kPc98FatTypes, entry[1] & 0x7F), hex_byte(entry[0]) + " " + hex_byte(entry[1]));
    add_spot(spots, std::move(spot));
  }
}

void read_mbr(DiskReader& disk, const uint8_t* sector0, std::vector<VolumeSpot>& spots) {
  uint32_t sector_bytes = disk.disk().geometry.sector_bytes == 0 ? kSectorBytes : disk.disk().geometry.sector_bytes;
  for (size_t i = 0; i < kMbrEntries; ++i) {
    const uint8_t* entry = sector0 + kMbrTable + i * kMbrEntryBytes;
    uint8_t type = entry[4];
    uint32_t lba = le32(entry + 8);
    if (type == 0 || lba == 0) continue;
    VolumeSpot spot;
    spot.offset = static_cast<uint64_t>(lba) * sector_bytes;
    spot.partition = static_cast<int>(i + 1);
    if (spot.offset >= disk.disk().size) continue;
    judge_spot(disk, spot, listed(kMbrFatTypes, type), hex_byte(type));
    add_spot(spots, std::move(spot));
  }
}

// A first sector that begins with a boot sector's jump and still shows a
// BPB's sector size or media byte is a volume whose BPB is damaged, not a
// disk without DOS (nor a partition table read from its FAT).
bool damaged_bpb(const uint8_t* sector0) {
  bool jump = (sector0[0] == 0xEB && sector0[2] == 0x90) || sector0[0] == 0xE9;
  uint32_t bytes = le16(sector0 + 0x0B);
  bool sized = bytes >= 128 && bytes <= 4096 && (bytes & (bytes - 1)) == 0;
  return jump && (sized || sector0[0x15] >= 0xF0);
}

}  // namespace

std::vector<VolumeSpot> find_volumes(DiskReader& disk) {
  std::vector<VolumeSpot> spots;
  if (disk.disk().medium == Medium::kFloppy) {
    spots.push_back(VolumeSpot());
    return spots;
  }
  uint8_t sector0[kSectorBytes];
  if (!disk.read(0, sector0, sizeof sector0)) {
    VolumeSpot spot;
    spot.passed_over = "the first sector cannot be read: " + disk.reason();
    spot.damaged = true;
    spots.push_back(spot);
    return spots;
  }
  bool signature = sector0[0x1FE] == 0x55 && sector0[0x1FF] == 0xAA;
  if (pc98_ipl(sector0)) {
    read_pc98_table(disk, spots);
  } else if (valid_bpb(sector0)) {
    spots.push_back(VolumeSpot());
  } else if (signature) {
    read_mbr(disk, sector0, spots);
    // Some PC-98 disks carry an IPL of another name: their table still counts.
    if (spots.empty()) read_pc98_table(disk, spots);
  } else {
    read_pc98_table(disk, spots);
  }
  // A table read from a damaged volume's FAT finds nothing to read: the
  // volume itself is the note.
  bool none = std::all_of(spots.begin(), spots.end(), [](const VolumeSpot& spot) { return !spot.passed_over.empty(); });
  if (none && damaged_bpb(sector0)) spots.clear();
  if (spots.empty()) {
    VolumeSpot spot;
    spot.damaged = damaged_bpb(sector0);
    spot.passed_over = spot.damaged ? "the boot sector holds no valid BPB" : "no partition with a DOS file system";
    spots.push_back(spot);
  }
  return spots;
}

}  // namespace kavro::image
