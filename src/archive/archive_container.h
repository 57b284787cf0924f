// The containers read through libarchive: ZIP, 7z, CAB, RAR, tar, ISO 9660,
// cpio and single compressed files, one container::Kind row per family.
// LHA is not among them: kavro's own reader keeps its archives.
//
// The one file of a compressed file (SONG.MID.GZ) has an empty name, as the
// container cannot know its own: the cataloguer names it after the
// container with name_inside_compressed() (entry_name.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "container/container.h"

namespace kavro::archive {

// The bytes an entry keeps for reading back: its head, and a window behind
// the place it is read to (its tail once read to its end). A read within
// them is served at once; one elsewhere behind the window restarts the
// entry (a ZIP entry from its own local header, others from their
// container's first byte).
constexpr size_t kEntryHead = 65536;
constexpr size_t kEntryWindow = 65536;
// What one read of the library adds to the window at most.
constexpr size_t kFillStep = 8192;

// An entry whose size the container does not tell (the one file of a
// compressed file) is counted by reading it through, up to this: beyond it
// the entry is passed over with a note, as no music file is that large and
// a small file that expands to more is a bomb.
constexpr uint64_t kCountLimit = uint64_t{1} << 30;

// In the order the cataloguer tries them, after its LHA row: one Kind row
// per family, made from the family's own row (archive_container.cpp), where
// a new family is one row.
extern const container::Kind* const archive_kinds;
extern const size_t archive_kind_count;

}  // namespace kavro::archive
