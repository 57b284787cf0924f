// Where the volumes of a disk begin: a floppy is one volume; a hard disk
// has a PC-98 partition table, an IBM MBR or a bare FAT volume at sector 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/disk.h"

namespace kavro::image {

struct VolumeSpot {
  uint64_t offset = 0;  // on the disk
  int partition = 0;    // the table's entry number from 1; 0: no table
  // Empty: the spot holds a FAT boot sector (or is a floppy, which the FAT
  // mount judges). Else why nothing is read there.
  std::string passed_over;
  // The spot should hold a volume but cannot be read (a partition the file
  // does not hold, a boot sector that cannot be read or is damaged): the
  // reason is a fault, not a deliberate pass.
  bool damaged = false;
};

// Every partition whose first sector holds a FAT boot sector, whatever its
// type bytes say; used entries of other kinds come back with the reason.
// Entries beyond the disk or repeated are left out, so the list is at most
// the table's 16 entries (or the MBR's 4).
std::vector<VolumeSpot> find_volumes(DiskReader& disk);

}  // namespace kavro::image
