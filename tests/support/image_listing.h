// Reads a disk image through the image Kind rows the way the cataloguer
// does, and writes what it yields as text: one line per entry with its
// location, size, attribute, label, note and the bytes open() gives.
#pragma once

#include <string>

#include "support/image_builder.h"

namespace kavro::test {

// "KIND\n" then per entry "FOLDERNAME size attr [label] = checksum" (or
// "! reason" for an entry that cannot be opened, "note: reason" for a note).
// "none\n" when no kind takes the bytes.
std::string list_image(const Bytes& image);
std::string list_image_file(const std::string& path);

// The bytes the test music files hold: deterministic, `size` long.
Bytes song_bytes(uint32_t seed, size_t size);

}  // namespace kavro::test
