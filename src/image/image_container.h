// A disk image as a container: its disks (a D88 file may hold several), the
// volumes on each, and the files on every volume, read sector by sector
// through the image file. Every container format is one ImageFormat row (at
// the end of its own file) that says how to find the disks in the file; the
// walk of volumes and files is shared.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "container/container.h"
#include "image/disk.h"

namespace kavro::image {

// One row per format, all that is said of it: the reader's own name (as
// imgdump shows it), the layout, and its row of the container seam (the
// kind's name in the listing's chain, its probe, a cheap test of the header
// or of size and boot sector, the open, the signature where it has one).
struct ImageFormat {
  const char* name;
  // The disks the file holds; false with the reason when the tables cannot
  // be used after all.
  bool (*layout)(platform::File& file, std::vector<Disk>& disks, std::string& reason);
  container::Kind kind;
};

std::unique_ptr<container::Container> open_image(std::unique_ptr<platform::File> file, std::vector<Disk> disks,
                                                 std::string& reason);

// Describes a disk that a format describes only when it is entered (each
// disk of a D88 file); false with the reason when the disk cannot be read.
bool describe_disk(platform::File& file, Disk& disk, std::string& reason);

// Formats whose disk is one stretch of the file after a header: their
// header reader gives the geometry and where the sectors begin, and these
// make the probe and the layout of it.
using HeaderReader = bool (*)(platform::File& file, Geometry& geometry, uint64_t& data_offset);

template <HeaderReader read_header>
bool probe_header(platform::File& file) {
  Geometry geometry;
  uint64_t data_offset = 0;
  return read_header(file, geometry, data_offset);
}

template <HeaderReader read_header, Medium medium>
bool layout_header(platform::File& file, std::vector<Disk>& disks, std::string& reason) {
  Geometry geometry;
  uint64_t data_offset = 0;
  if (!read_header(file, geometry, data_offset)) {
    reason = "the image's header is damaged";
    return false;
  }
  disks.push_back(linear_disk(data_offset, geometry, medium, file.size()));
  return true;
}

template <const ImageFormat& format>
std::unique_ptr<container::Container> open_format(std::unique_ptr<platform::File> file, std::string& reason) {
  std::vector<Disk> disks;
  if (!format.layout(*file, disks, reason)) return nullptr;
  return open_image(std::move(file), std::move(disks), reason);
}

// The label a volume's entries carry: the root folder's label entry, else
// the boot sector's, else the container's disk name cut to 11 bytes on a
// character boundary; empty when there is none.
std::string volume_label(const std::string& root, const std::string& boot, const std::string& disk_name);

// What begins an entry's folder: ":" for an image of one volume, ":N:"
// with the disk number (several disks) or the partition number.
std::string volume_mark(size_t disks, size_t disk, size_t volumes, int partition);

}  // namespace kavro::image
