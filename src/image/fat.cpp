#include "image/fat.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kavro::image {

namespace {

constexpr size_t kBootBytes = 512;
constexpr uint32_t kEntryBytes = 32;
constexpr uint32_t kFat12Clusters = 4085;  // fewer clusters: FAT12
constexpr uint32_t kFat16Clusters = 65525;  // fewer: FAT16, else FAT32
constexpr uint8_t kExtendedBootMark = 0x29;

constexpr bool power_of_two(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The layout of a disk without a BPB, by its geometry: the PC-98 and IBM
// formats of the era, each with one reserved sector and two FATs.
struct NoBpbFormat {
  uint32_t sectors;
  uint32_t sector_bytes;
  uint8_t media;
  uint32_t cluster_sectors;
  uint32_t root_entries;
  uint32_t fat_sectors;
};
constexpr NoBpbFormat kNoBpbFormats[] = {
    {8, 1024, 0xFE, 1, 192, 2},  // 2HD 1.25 MB
    {15, 512, 0xF9, 1, 224, 7},  // 2HC 1.21 MB
    {18, 512, 0xF0, 1, 224, 9},  // 2HD 1.44 MB
    {8, 512, 0xFB, 2, 112, 2},   // 2DD 640 KB
    {9, 512, 0xF9, 2, 112, 3},   // 2DD 720 KB
};
constexpr uint8_t kMediaBytes[] = {0xFE, 0xF9, 0xFB, 0xF0};

// N88-BASIC disks: 26 sectors of 256 bytes on 2HD, 16 on 2DD (track 0 of
// 128-byte FM sectors, which a container may store or not), no DOS file
// system.
constexpr const char* kN88Basic = "an N88-BASIC disk: no DOS file system";
bool n88_basic(const Geometry& geometry) {
  return geometry.sector_bytes == 256 && (geometry.sectors == 26 || geometry.sectors == 16);
}

bool is_media_byte(uint8_t value) {
  for (uint8_t media : kMediaBytes) {
    if (media == value) return true;
  }
  return false;
}

// Fills the volume from the sizes, whichever way they were found; false
// when they cannot describe a volume.
bool lay_out(FatVolume& volume, uint32_t reserved, uint32_t fats, uint64_t fat_sectors, uint32_t cluster_sectors,
             uint64_t total_sectors, bool fat32) {
  uint64_t sb = volume.sector_bytes;
  uint64_t root_sectors = (static_cast<uint64_t>(volume.root_entries) * kEntryBytes + sb - 1) / sb;
  uint64_t data_sector = reserved + fats * fat_sectors + root_sectors;
  if (total_sectors <= data_sector || fat_sectors == 0) return false;
  volume.cluster_bytes = static_cast<uint32_t>(sb * cluster_sectors);
  volume.fat_offset = reserved * sb;
  volume.fat_bytes = fat_sectors * sb;
  volume.root_offset = (reserved + fats * fat_sectors) * sb;
  volume.data_offset = data_sector * sb;
  uint64_t clusters = (total_sectors - data_sector) / cluster_sectors;
  volume.fat_bits = fat32 ? 32 : clusters < kFat12Clusters ? 12 : 16;
  // Clusters that have no entry in the FAT cannot be part of any chain.
  uint64_t entries = volume.fat_bytes * 8 / static_cast<uint64_t>(volume.fat_bits);
  uint64_t usable = entries > 2 ? entries - 2 : 0;
  if (clusters > usable) clusters = usable;
  if (clusters > 0x0FFFFFF5) clusters = 0x0FFFFFF5;
  volume.cluster_count = static_cast<uint32_t>(clusters);
  return clusters > 0;
}

MountResult mount_bpb(const uint8_t* boot, FatVolume& volume, std::string& reason) {
  volume.has_bpb = true;
  volume.sector_bytes = le16(boot + 0x0B);
  volume.media = boot[0x15];
  volume.root_entries = le16(boot + 0x11);
  uint64_t total = le16(boot + 0x13);
  if (total == 0) total = le32(boot + 0x20);
  uint64_t fat_sectors = le16(boot + 0x16);
  bool fat32 = fat_sectors == 0;
  if (fat32) fat_sectors = le32(boot + 0x24);
  if (!lay_out(volume, le16(boot + 0x0E), boot[0x10], fat_sectors, boot[0x0D], total, fat32)) {
    reason = "the boot sector's sizes leave no room for files";
    return MountResult::kDamaged;
  }
  if (fat32) {
    volume.root_entries = 0;
    volume.root_cluster = le32(boot + 0x2C);
    if (volume.root_cluster < 2 || volume.root_cluster - 2 >= volume.cluster_count) {
      reason = "the boot sector's root folder cluster " + std::to_string(volume.root_cluster) +
               " lies outside the volume";
      return MountResult::kDamaged;
    }
  }
  const uint8_t* extended = boot + (fat32 ? 0x42 : 0x26);
  if (extended[0] == kExtendedBootMark) {
    std::string label = label_text(extended + 5);
    if (label != "NO NAME") volume.boot_label = label;
  }
  return MountResult::kFat;
}

MountResult mount_without_bpb(DiskReader& disk, uint64_t base, const uint8_t* boot, FatVolume& volume,
                              std::string& reason) {
  const Geometry& geometry = disk.disk().geometry;
  if (boot[0] == 0x60 && boot[1] == 0x1C) {
    reason = "a Human68k disk: no DOS file system";
    return MountResult::kNoDos;
  }
  if (n88_basic(geometry)) {
    reason = kN88Basic;
    return MountResult::kNoDos;
  }
  for (const NoBpbFormat& format : kNoBpbFormats) {
    if (format.sectors != geometry.sectors || format.sector_bytes != geometry.sector_bytes) continue;
    uint8_t fat[3];
    if (!disk.read(base + format.sector_bytes, fat, sizeof fat)) break;
    if (!is_media_byte(fat[0]) || fat[1] != 0xFF || fat[2] != 0xFF) break;
    volume.sector_bytes = format.sector_bytes;
    volume.root_entries = format.root_entries;
    volume.media = fat[0];
    uint64_t total = static_cast<uint64_t>(geometry.cylinders) * geometry.heads * geometry.sectors;
    if (!lay_out(volume, 1, 2, format.fat_sectors, format.cluster_sectors, total, false)) break;
    return MountResult::kFat;
  }
  reason = "no DOS file system (neither a boot sector nor a FAT)";
  return MountResult::kNoDos;
}

}  // namespace

bool valid_bpb(const uint8_t* boot) {
  bool jump = (boot[0] == 0xEB && boot[2] == 0x90) || boot[0] == 0xE9;
  uint32_t sector_bytes = le16(boot + 0x0B);
  uint32_t fat16_sectors = le16(boot + 0x16);
  bool root = le16(boot + 0x11) > 0 || (fat16_sectors == 0 && le32(boot + 0x24) > 0);
  bool total = le16(boot + 0x13) > 0 || le32(boot + 0x20) > 0;
  return jump && power_of_two(sector_bytes) && sector_bytes >= 128 && sector_bytes <= 4096 &&
         power_of_two(boot[0x0D]) && (boot[0x10] == 1 || boot[0x10] == 2) && le16(boot + 0x0E) > 0 && root &&
         total;
}

MountResult mount_fat(DiskReader& disk, uint64_t base, FatVolume& volume, std::string& reason) {
  volume = FatVolume();
  volume.base = base;
  uint8_t boot[kBootBytes];
  if (!disk.read(base, boot, sizeof boot)) {
    // A floppy whose first sector the container does not store as a DOS
    // sector (an N88-BASIC disk's FM track) holds no DOS file system; a
    // sector the image file fails to give is a fault.
    bool floppy = disk.disk().medium == Medium::kFloppy && disk.missing();
    if (floppy) {
      reason = n88_basic(disk.disk().geometry) ? kN88Basic : "no DOS file system (its first sector is not a DOS sector)";
      return MountResult::kNoDos;
    }
    reason = "the boot sector cannot be read: " + disk.reason();
    return MountResult::kDamaged;
  }
  if (valid_bpb(boot)) return mount_bpb(boot, volume, reason);
  return mount_without_bpb(disk, base, boot, volume, reason);
}

bool FatTable::load_whole_fat() {
  if (volume_.fat_bytes > kWholeFatBytes) return false;
  std::unique_ptr<uint8_t[]> whole(new (std::nothrow) uint8_t[volume_.fat_bytes]);
  if (whole == nullptr) return false;
  // A FAT with a sector that cannot be read is read block by block: the
  // chains in its good sectors still serve.
  if (!disk_.read(volume_.base + volume_.fat_offset, whole.get(), static_cast<size_t>(volume_.fat_bytes)))
    return false;
  whole_ = std::move(whole);
  return true;
}

bool FatTable::folder_bytes(uint64_t offset, uint8_t* out, size_t length) {
  auto found = folders_.find(offset);
  if (found != folders_.end() && found->second.size() >= length) {
    std::memcpy(out, found->second.data(), length);
    return true;
  }
  if (!disk_.read(volume_.base + offset, out, length)) return false;
  // Beyond the budget the folders are read again where needed: slower
  // inside a stream, never more memory.
  if (folder_bytes_ + length <= kFolderCacheBytes) {
    folders_[offset].assign(out, out + length);
    folder_bytes_ += length;
  }
  return true;
}

bool FatTable::fat_byte(uint64_t offset, uint8_t& value) {
  if (whole_ != nullptr) {
    value = whole_[offset];
    return true;
  }
  uint64_t block = offset / kBlockBytes * kBlockBytes;
  for (size_t slot = 0; slot < kBlocks; ++slot) {
    if (block_used_[slot] && block_at_[slot] == block) {
      value = blocks_[slot][offset - block];
      return true;
    }
  }
  size_t slot = next_slot_;
  next_slot_ = (next_slot_ + 1) % kBlocks;
  // The last block of a FAT may be short: read only what the FAT holds.
  size_t length = static_cast<size_t>(std::min<uint64_t>(kBlockBytes, volume_.fat_bytes - block));
  block_used_[slot] = false;
  if (!disk_.read(volume_.base + volume_.fat_offset + block, blocks_[slot].data(), length)) return false;
  block_used_[slot] = true;
  block_at_[slot] = block;
  value = blocks_[slot][offset - block];
  return true;
}

Step FatTable::step(uint32_t cluster, uint32_t& next) {
  if (!in_range(cluster)) return Step::kBroken;
  uint64_t offset = static_cast<uint64_t>(cluster) * static_cast<uint64_t>(volume_.fat_bits) / 8;
  size_t width = volume_.fat_bits == 32 ? 4 : 2;
  if (offset + width > volume_.fat_bytes) return Step::kBroken;
  uint8_t bytes[4] = {};
  for (size_t i = 0; i < width; ++i) {
    if (!fat_byte(offset + i, bytes[i])) return Step::kReadFailed;
  }
  uint32_t value = le32(bytes);
  uint32_t end_mark = 0x0FFFFFF8;
  if (volume_.fat_bits == 12) {
    value = (cluster & 1) ? (value & 0xFFFF) >> 4 : value & 0x0FFF;
    end_mark = 0xFF8;
  } else if (volume_.fat_bits == 16) {
    value &= 0xFFFF;
    end_mark = 0xFFF8;
  } else {
    value &= 0x0FFFFFFF;
  }
  if (value >= end_mark) return Step::kEnd;
  if (!in_range(value)) return Step::kBroken;
  next = value;
  return Step::kNext;
}

namespace {

// Where the chain from `first` comes back to a cluster it passed, as Brent's
// test finds it: the loop's length, 0 when the chain ends or breaks first or
// runs on past `limit` steps without coming back.
uint64_t loop_length(FatTable& fat, uint32_t first, uint64_t limit) {
  uint32_t hare = first;
  uint32_t tortoise = first;
  uint64_t power = 1;
  uint64_t lambda = 1;
  for (uint64_t walked = 1; walked <= limit; ++walked) {
    uint32_t next = 0;
    if (fat.step(hare, next) != Step::kNext) return 0;
    hare = next;
    if (hare == tortoise) return lambda;
    if (power == lambda) {
      tortoise = hare;
      power *= 2;
      lambda = 0;
    }
    ++lambda;
  }
  return 0;
}

// The cluster `steps` along the chain from `cluster` (the chain is known to
// go on that far).
uint32_t advance(FatTable& fat, uint32_t cluster, uint64_t steps) {
  for (uint64_t i = 0; i < steps; ++i) fat.step(cluster, cluster);
  return cluster;
}

}  // namespace

std::string check_chain(FatTable& fat, uint32_t first, uint64_t clusters) {
  if (clusters == 0) return "";
  if (clusters > fat.volume().cluster_count) return "the file's size is larger than its volume";
  if (!fat.in_range(first)) return "the file's first cluster lies outside its volume";
  // The chain is followed only as far as the size needs: what lies beyond
  // (another file's chain, crossed into) is no concern of this file's.
  uint32_t cluster = first;
  for (uint64_t walked = 1; walked < clusters; ++walked) {
    switch (fat.step(cluster, cluster)) {
      case Step::kNext:
        break;
      case Step::kEnd:
        return "the file's cluster chain ends before its size";
      case Step::kBroken:
        return "the file's cluster chain is broken (a free, bad or out-of-range cluster)";
      case Step::kReadFailed:
        return "the FAT cannot be read: " + fat.disk().reason();
    }
  }
  // A cluster met twice within that stretch would give its bytes twice. Such
  // a chain loops for ever, and Brent's test finds the loop within three
  // times the stretch; the loop's start then says whether it lies inside.
  uint64_t lambda = loop_length(fat, first, 4 * clusters + 4);
  if (lambda == 0 || lambda >= clusters) return "";
  uint32_t tortoise = first;
  uint32_t hare = advance(fat, first, lambda);
  for (uint64_t mu = 0; mu + lambda < clusters; ++mu) {
    if (tortoise == hare) return "the file's cluster chain loops";
    fat.step(tortoise, tortoise);
    fat.step(hare, hare);
  }
  return "";
}

namespace {
// Name bytes with trailing spaces cut; 05h first stands for a kanji lead
// byte E5h, which a directory cannot hold there (E5h marks a deleted entry).
std::string field_text(const uint8_t* field, size_t length, bool first) {
  while (length > 0 && (field[length - 1] == ' ' || field[length - 1] == 0)) --length;
  std::string text(reinterpret_cast<const char*>(field), length);
  if (first && !text.empty() && text[0] == '\x05') text[0] = '\xE5';
  return text;
}
}  // namespace

std::string entry_name(const uint8_t* entry) {
  std::string name = field_text(entry, 8, true);
  std::string extension = field_text(entry + 8, 3, false);
  if (!extension.empty()) name += "." + extension;
  return name;
}

std::string label_text(const uint8_t* field) { return field_text(field, 11, true); }

}  // namespace kavro::image
