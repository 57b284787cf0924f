// The FAT file system of one volume, read-only: the boot sector (or, on a
// disk without a BPB, the geometry), the FAT through a small cache, and the
// cluster chains of files and folders with every step checked.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image/disk.h"

namespace kavro::image {

struct FatVolume {
  uint64_t base = 0;  // where the volume begins on the disk
  uint32_t sector_bytes = 0;  // the logical sector of the BPB
  uint32_t cluster_bytes = 0;
  uint64_t fat_offset = 0;  // from base
  uint64_t fat_bytes = 0;   // of one FAT
  uint64_t root_offset = 0;  // the fixed root folder of FAT12/16, from base
  uint32_t root_entries = 0;
  uint32_t root_cluster = 0;  // FAT32's root folder, else 0
  uint64_t data_offset = 0;   // cluster 2, from base
  uint32_t cluster_count = 0;  // clusters 2 .. cluster_count + 1
  int fat_bits = 12;
  uint8_t media = 0;
  bool has_bpb = false;
  std::string boot_label;  // an extended BPB's label unless "NO NAME", spaces cut
};

enum class MountResult : uint8_t { kFat, kNoDos, kDamaged };

// Reads the boot sector at `base`; the disk's geometry stands in for a
// missing BPB. kNoDos and kDamaged come with the reason.
MountResult mount_fat(DiskReader& disk, uint64_t base, FatVolume& volume, std::string& reason);

// True when the 512 bytes hold a BPB that can be used.
bool valid_bpb(const uint8_t* boot);

// One step along a chain.
enum class Step : uint8_t { kNext, kEnd, kBroken, kReadFailed };

// The FAT entries of one volume, and the volume's folder sectors once read.
// An image inside another container is read through a stream that goes
// forward: a read back beyond its window starts it again from its first
// byte. So the whole FAT is read at once where it is small enough (every
// FAT12 and FAT16, and small FAT32 ones), else through a few cached blocks,
// and the folders are kept as read, so that the files read between two
// folder sectors do not send the walk back for the second.
class FatTable {
 public:
  // A FAT small enough is read whole here, before any folder: read later,
  // it would lie behind them.
  FatTable(DiskReader& disk, const FatVolume& volume) : disk_(disk), volume_(volume) { load_whole_fat(); }
  // `length` bytes of folder at `offset` from the volume's base (within one
  // logical sector), from the cache when they were read before.
  bool folder_bytes(uint64_t offset, uint8_t* out, size_t length);
  bool folder_cache_full() const { return folder_bytes_ + kFolderCacheMargin > kFolderCacheBytes; }
  // The cluster after `cluster`: kNext with `next` in range, kEnd at the end
  // of the chain, kBroken for a free, bad or out-of-range entry.
  Step step(uint32_t cluster, uint32_t& next);
  bool in_range(uint32_t cluster) const { return cluster >= 2 && cluster - 2 < volume_.cluster_count; }
  DiskReader& disk() { return disk_; }
  const FatVolume& volume() const { return volume_; }

 private:
  static constexpr size_t kBlockBytes = 512;
  static constexpr size_t kBlocks = 8;
  static constexpr uint64_t kWholeFatBytes = 256 * 1024;
  static constexpr size_t kFolderCacheBytes = 512 * 1024;
  static constexpr size_t kFolderCacheMargin = 4096;
  bool fat_byte(uint64_t offset, uint8_t& value);
  bool load_whole_fat();

  DiskReader& disk_;
  const FatVolume& volume_;
  std::array<std::array<uint8_t, kBlockBytes>, kBlocks> blocks_{};
  std::array<uint64_t, kBlocks> block_at_{};
  std::array<bool, kBlocks> block_used_{};
  size_t next_slot_ = 0;
  std::unique_ptr<uint8_t[]> whole_;  // the whole FAT, where it was read at once
  std::map<uint64_t, std::vector<uint8_t>> folders_;  // folder sectors by offset
  size_t folder_bytes_ = 0;
};

// Checks a file's chain from `first` against the `clusters` its size
// needs: all in range, no early end, no cluster twice. Empty when sound;
// else what is wrong. Only the stretch the size needs is judged, and the
// cost is a few times its length, whatever the chain does after it.
std::string check_chain(FatTable& fat, uint32_t first, uint64_t clusters);

// A name field as DOS shows it: "NAME.EXT", trailing spaces cut, a first
// byte 05h given back as E5h.
std::string entry_name(const uint8_t* entry);
// An 11-byte label field, trailing spaces and NULs cut, 05h as E5h.
std::string label_text(const uint8_t* field);

}  // namespace kavro::image
