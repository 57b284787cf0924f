// Every disk-image container kavro reads: one ImageFormat row each (at the
// end of its own file), which carries its container seam's Kind row, in the
// order they are tried.
#pragma once

#include <cstddef>

#include "container/container.h"
#include "image/image_container.h"

namespace kavro::image {

extern const ImageFormat kNfdR0Format;
extern const ImageFormat kNfdR1Format;
extern const ImageFormat kFddFormat;
extern const ImageFormat kNhdFormat;
extern const ImageFormat kSlhFormat;
extern const ImageFormat kHddFormat;
extern const ImageFormat kVhdFormat;
extern const ImageFormat kFdiFormat;
extern const ImageFormat kHdiFormat;
extern const ImageFormat kD88Format;
extern const ImageFormat kDcpFormat;
extern const ImageFormat kDipFormat;
extern const ImageFormat kThdFormat;
extern const ImageFormat kRawFormat;

// The formats in the order they are tried: those with a signature first,
// then the headers checked by their fields, then the VHD footer, the raw
// size table last. The footer lies in the file's last 512 bytes, which in a
// compressed container are reached only by reading the entry through: the
// probes of the head go first, so that an image there is known without it.
// (No file is both: a fixed VHD is whole sectors and a footer, its first
// sector a disk's, which none of the headers before it takes.) A new
// format is its file's row and one entry here.
extern const ImageFormat* const image_formats[];
extern const size_t image_format_count;
// Each format's kind row, in the same order, as the cataloguer gathers them:
// made from image_formats, never written apart.
extern const container::Kind* const image_kinds;
extern const size_t image_kind_count;

// The first format whose probe takes the file; null when none does.
const ImageFormat* probe_image(platform::File& file);

// The raw floppy geometry of a file of this size; false when none has it.
bool raw_geometry(uint64_t size, Geometry& geometry);
// A floppy's first sectors hold a BPB, a Human68k boot sector or, on a disk
// without a BPB, a FAT that begins with a media byte and FF FF.
bool looks_like_floppy(platform::File& file, uint64_t offset, const Geometry& geometry);
// A hard disk's first sector is a PC-98 IPL, an MBR or a FAT boot sector.
bool looks_like_hard_disk(platform::File& file, uint64_t offset);

}  // namespace kavro::image

namespace kavro::image {
// FDI and HDI share one header shape: 0, type, header size, data size,
// bytes/sector, sectors, heads, cylinders. True when its fields agree with
// each other and with the file (which may be cut short).
bool read_fdi_header(platform::File& file, Geometry& geometry, uint64_t& data_offset);
// A floppy geometry (FDI), as opposed to a hard disk's (HDI).
bool floppy_geometry(const Geometry& geometry);
}  // namespace kavro::image
