// Whether a file is a container of the kinds read through libarchive by a
// mark that only such a container carries where it carries it: a ZIP's
// local header at 0 or its end record at the end, the marks of 7z, RAR,
// CAB, gzip, bzip2, xz and zstd at 0, tar's "ustar" at 257, ISO 9660's
// "CD001" at 32769. The LHA probe asks it before it looks past the first
// bytes for a header: a ZIP whose first entry is a stored LZH is the ZIP,
// not that LZH behind a stub. (The weak marks of cpio and compress count
// for nothing here: two bytes occur by chance.)
#pragma once

#include "platform/platform.h"

namespace kavro::archive {

// The file's position is left anywhere. The marks at the head are tried
// first; only a file that has none of them is read at its end for the ZIP
// end record (at most 65557 bytes), which inside a container reads the
// entry through: ask where the answer decides something. False for a file
// whose reads have failed.
bool has_definite_signature(platform::File& file);

}  // namespace kavro::archive
