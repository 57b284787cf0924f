// The tests' own disk-image builder: FAT12/16/32 volumes with the quirks
// found on PC-98 disks (Shift_JIS names and labels, 05h names, deleted and
// long-name entries, disks without a BPB, 1024- and 2048-byte logical
// sectors), PC-98 partition tables with hard-disk geometry, and every
// container kavro reads. The bytes depend on nothing but the arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavro::test {

using Bytes = std::vector<uint8_t>;

struct ImageFile {
  std::string name;  // "NAME.EXT" as Shift_JIS bytes; a first E5h is written as 05h
  Bytes data;
  uint8_t attribute = 0x20;
  bool deleted = false;    // written with E5h first, its clusters free
  bool long_name = false;  // a long-name entry (attribute 0Fh) goes before it
};

struct ImageFolder {
  std::string name;
  std::vector<ImageFile> files;
  std::vector<ImageFolder> folders;
};

struct FatSpec {
  uint32_t sector_bytes = 1024;  // logical
  uint32_t cluster_sectors = 1;
  uint32_t reserved = 1;
  uint32_t fats = 2;
  uint32_t root_entries = 192;  // 0 for FAT32
  uint32_t total_sectors = 1232;
  uint8_t media = 0xFE;
  uint32_t fat_sectors = 0;  // 0: as many as the clusters need
  int fat_bits = 0;          // 0: by the cluster count
  bool bpb = true;           // false: a boot sector of zeros (DOS 2/3-era disks)
  bool extended_bpb = false;
  std::string boot_label = "NO NAME";  // the extended BPB's label
  std::string label;                   // the root label entry; empty: none
  uint16_t track_sectors = 8;
  uint16_t heads = 2;
};

// The 2HD 1.25 MB floppy of PC-98 DOS.
FatSpec floppy_2hd();
// A hard-disk volume (media F8h) of `total_sectors` logical sectors.
FatSpec hard_disk_volume(uint32_t sector_bytes, uint32_t total_sectors, const std::string& label,
                         uint32_t root_entries = 512);

// A FAT volume of layout.total_sectors x layout.sector_bytes bytes.
Bytes build_fat(const FatSpec& layout, const ImageFolder& root);

struct FloppyGeometry {
  uint32_t cylinders = 77;
  uint32_t heads = 2;
  uint32_t sectors = 8;
  uint32_t sector_bytes = 1024;
};

Bytes make_fdi(const Bytes& raw, const FloppyGeometry& geometry);
struct D88Disk {
  Bytes raw;
  FloppyGeometry geometry;
  std::string name;
  // Not 0: track 0 holds its sectors in this size (an N88-BASIC disk's
  // 128-byte FM track), filled from the start of `raw`.
  uint32_t track0_sector_bytes = 0;
};
// Sectors of each track are written in an interleaved order (odd R first).
Bytes make_d88(const std::vector<D88Disk>& disks);
Bytes make_nfd_r0(const Bytes& raw, const FloppyGeometry& geometry, const std::string& comment);
Bytes make_nfd_r1(const Bytes& raw, const FloppyGeometry& geometry, const std::string& comment);
// Sectors whose bytes are all one value are stored as that fill byte.
Bytes make_fdd(const Bytes& raw, const FloppyGeometry& geometry);
// Media 01h (2HD); with `map_only`, tracks of zeros are left out of the file
// and the map says which are stored.
Bytes make_dcp(const Bytes& raw, bool map_only);
Bytes make_dip(const Bytes& raw);

struct HardDiskGeometry {
  uint32_t cylinders = 0;
  uint32_t heads = 8;
  uint32_t sectors = 17;
  uint32_t sector_bytes = 512;
};
struct Partition {
  Bytes volume;  // a FAT volume, or anything for a partition of another system
  uint8_t mid = 0xA0;
  uint8_t sid = 0xA1;
  std::string name = "MS-DOS 6.20";
};
// A PC-98 hard disk: the IPL, the partition table, each partition from a
// cylinder boundary; the geometry's cylinders are set to what it needs.
Bytes make_pc98_disk(const std::vector<Partition>& partitions, HardDiskGeometry& geometry);
// An IBM MBR with the volumes from LBA 63 on.
Bytes make_mbr_disk(const std::vector<Bytes>& volumes);

Bytes make_hdi(const Bytes& disk, const HardDiskGeometry& geometry);
Bytes make_nhd(const Bytes& disk, const HardDiskGeometry& geometry);
Bytes make_thd(const Bytes& disk);  // the geometry is THD's own: 8 x 33 x 256
Bytes make_slh(const Bytes& disk, const HardDiskGeometry& geometry);
Bytes make_hdd(const Bytes& disk, const HardDiskGeometry& geometry);
Bytes make_vhd(const Bytes& disk, const HardDiskGeometry& geometry);

// Little-endian stores for tests that damage an image.
void put16(Bytes& bytes, size_t at, uint32_t value);
void put32(Bytes& bytes, size_t at, uint32_t value);

}  // namespace kavro::test
