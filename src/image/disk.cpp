/*
 * Turns the layout a container describes into a Disk, a list of extents ordered by disk offset,
 * and reads the disk's bytes back through that list. linear_disk cuts one stretch of the file into
 * extents, while place_sectors sorts and merges single sectors. DiskReader::read finds its extent
 * by binary search, so it relies on the ascending, non-overlapping order that both builders keep.
 * Stored bytes are fetched from the file with read_exact; a place no extent covers is a failed
 * read, not zeros.
 */
#include "image/disk.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kavro::image {

Disk linear_disk(uint64_t offset, const Geometry& geometry, Medium medium, uint64_t file_size) {
  Disk disk;
  disk.geometry = geometry;
  disk.medium = medium;
  // A header's fields may multiply beyond any file: the span saturates.
  unsigned __int128 span = static_cast<unsigned __int128>(geometry.cylinders) * geometry.heads * geometry.sectors *
                           geometry.sector_bytes;
  // Four 32-bit factors stay below 2^128, so the product itself cannot wrap before it is compared.
  disk.size = span > UINT64_MAX / 2 ? UINT64_MAX / 2 : static_cast<uint64_t>(span);
  // Only what the file holds is a stretch of the disk: a read beyond it
  // fails as a truncated image. A hard disk can pass 4 GiB; one extent
  // holds at most 1 GiB, so the file gives as many as it needs.
  uint64_t stored = offset >= file_size ? 0 : std::min(disk.size, file_size - offset);
  disk.cut_short = stored < disk.size;
  constexpr uint64_t kPiece = 0x40000000;
  // With 2.5 GiB stored this gives extents of 1, 1 and 0.5 GiB; with nothing stored it gives none.
  for (uint64_t at = 0; at < stored; at += kPiece) {
    Extent extent;
    extent.disk_offset = at;
    extent.file_offset = offset + at;
    extent.length = static_cast<uint32_t>(std::min(kPiece, stored - at));
    disk.extents.push_back(extent);
  }
  return disk;
}

namespace {

// The size code most records carry: the disk's sector size.
uint32_t common_size_code(const std::vector<SectorRecord>& records) {
  std::array<size_t, kMaxSizeCode + 1> counts{};
  for (const SectorRecord& record : records) {
    if (record.size_code <= kMaxSizeCode) ++counts[record.size_code];
  }
  // max_element returns the first maximum, so a tie goes to the smaller size code, and an empty
  // list gives code 0.
  return static_cast<uint32_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

// Neighbours on the disk join only if their bytes also follow on in the file, or if both repeat
// the same fill byte, where the file offset plays no part. The joined length must still fit
// Extent's 32 bits.
bool mergeable(const Extent& before, const Extent& after) {
  if (before.disk_offset + before.length != after.disk_offset) return false;
  if (static_cast<uint64_t>(before.length) + after.length > 0xFFFFFFFFull) return false;
  if (before.fill != after.fill) return false;
  return before.fill >= 0 || before.file_offset + before.length == after.file_offset;
}

}  // namespace

Disk place_sectors(const std::vector<SectorRecord>& records, uint64_t file_size, uint32_t heads) {
  Disk disk;
  uint32_t code = common_size_code(records);
  uint32_t bytes = 128u << code;
  uint32_t per_track = 0;
  uint32_t tracks = 0;
  for (const SectorRecord& record : records) {
    if (record.size_code != code || record.r == 0 || record.r > kMaxSectorsPerTrack || record.track >= kMaxTracks)
      continue;
    // The highest R on any track sets the sectors per track for the whole disk, so a shorter track
    // leaves gaps.
    per_track = std::max(per_track, record.r);
    tracks = std::max(tracks, record.track + 1);
  }
  if (per_track == 0) return disk;
  std::vector<bool> placed(static_cast<size_t>(kMaxTracks) * kMaxSectorsPerTrack, false);
  for (const SectorRecord& record : records) {
    if (record.size_code != code || record.r == 0 || record.r > per_track || record.track >= tracks) continue;
    // Skipped before its slot is marked, so a later record of the same sector whose data is inside
    // the file can still fill it.
    if (record.fill < 0 && (record.file_offset > file_size || file_size - record.file_offset < bytes)) continue;
    // With 8 sectors of 1024 bytes per track, track 2 and R 3 give slot 2 * 8 + 2 = 18, at disk
    // offset 18432.
    size_t slot = static_cast<size_t>(record.track) * per_track + (record.r - 1);
    if (placed[slot]) continue;
    placed[slot] = true;
    Extent extent;
    extent.disk_offset = static_cast<uint64_t>(slot) * bytes;
    extent.file_offset = record.file_offset;
    extent.length = bytes;
    extent.fill = record.fill;
    disk.extents.push_back(extent);
  }
  // Merging compares only neighbours, and DiskReader searches by offset, so both need this order.
  std::sort(disk.extents.begin(), disk.extents.end(),
            [](const Extent& a, const Extent& b) { return a.disk_offset < b.disk_offset; });
  std::vector<Extent> merged;
  for (const Extent& extent : disk.extents) {
    if (!merged.empty() && mergeable(merged.back(), extent)) {
      merged.back().length += extent.length;
    } else {
      merged.push_back(extent);
    }
  }
  disk.extents = std::move(merged);
  disk.geometry.heads = heads == 0 ? 2 : heads;
  disk.geometry.sectors = per_track;
  disk.geometry.sector_bytes = bytes;
  // Rounded up: 153 tracks on 2 heads make 77 cylinders, though the size below counts only the 153
  // tracks.
  disk.geometry.cylinders = (tracks + disk.geometry.heads - 1) / disk.geometry.heads;
  disk.size = static_cast<uint64_t>(tracks) * per_track * bytes;
  return disk;
}

bool read_exact(platform::File& file, uint64_t offset, uint8_t* out, size_t n) {
  if (!file.seek(offset)) return false;
  size_t got = 0;
  while (got < n) {
    // A read may give fewer bytes than asked, so it repeats until n are in; a read of 0 bytes
    // means failure.
    size_t part = file.read(out + got, n - got);
    if (part == 0) return false;
    got += part;
  }
  return true;
}

std::string header_text(const uint8_t* field, size_t limit) {
  size_t length = 0;
  while (length < limit && field[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(field), length);
}

// Copies extent by extent until n bytes are done. On failure, `out` may already hold the bytes
// before the failing place.
bool DiskReader::read(uint64_t offset, uint8_t* out, size_t n) {
  const std::vector<Extent>& extents = disk_.extents;
  // The extent after the last one that begins at or before the offset.
  size_t next = static_cast<size_t>(
      std::upper_bound(extents.begin(), extents.end(), offset,
                       [](uint64_t at, const Extent& extent) { return at < extent.disk_offset; }) -
      extents.begin());
  missing_ = false;
  while (n > 0) {
    const Extent* extent = next == 0 ? nullptr : &extents[next - 1];
    if (extent == nullptr || offset < extent->disk_offset || offset - extent->disk_offset >= extent->length) {
      bool past_stored = extents.empty() || offset >= extents.back().disk_offset + extents.back().length;
      reason_ = offset >= disk_.size                 ? "the image ends before the volume does"
                : past_stored && disk_.cut_short ? "the image file is shorter than its tables say"
                                                 : "a sector is missing from the image";
      // False only when the place lies past the stored part of a cut-short file. mount_fat uses
      // this to tell a floppy without a DOS boot sector from a damaged image.
      missing_ = !past_stored || !disk_.cut_short;
      return false;
    }
    uint64_t within = offset - extent->disk_offset;
    size_t part = static_cast<size_t>(std::min<uint64_t>(n, extent->length - within));
    if (extent->fill >= 0) {
      std::memset(out, extent->fill, part);
    } else if (!read_exact(file_, extent->file_offset + within, out, part)) {
      std::string why;
      reason_ = file_.failed(why) ? why : "the image file is shorter than its tables say";
      return false;
    }
    out += part;
    offset += part;
    // If a gap follows, `next` stays put and the check at the top of the loop rejects the offset.
    n -= part;
    // The next extent, where the read goes on, unless this was the last.
    if (n > 0 && next < extents.size() && offset >= extents[next].disk_offset) ++next;
  }
  return true;
}

}  // namespace kavro::image
