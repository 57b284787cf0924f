// The music tree every container test puts on its images, and the listing
// a reader must give for it, worked out from the tree alone.
#pragma once

#include <string>

#include "support/image_builder.h"
#include "support/image_listing.h"

namespace kavro::test {

// Shift_JIS names, a 05h name, a deleted entry, a long-name entry, a hidden
// file, files of several clusters, a folder in a folder.
ImageFolder music_tree(uint32_t seed);

// The lines list_image gives for the tree on a volume (after the kind line).
std::string expected_listing(const ImageFolder& tree, const std::string& mark, const std::string& label);

// "音楽DISK" (Shift_JIS): the label of the test floppies.
extern const char kMusicLabel[];

// A 2HD floppy (raw bytes) with the music tree and a label entry.
Bytes music_floppy(uint32_t seed, const std::string& label = kMusicLabel);

}  // namespace kavro::test
