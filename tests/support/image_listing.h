// Reads a disk image through the image Kind rows the way the cataloguer
// does, and writes what it yields as text: one line per entry with its
// location, size, attribute, label, note and the bytes open() gives.
#pragma once

#include <string>
#include <vector>

#include "container/container.h"

#include "support/image_builder.h"

namespace kavro::test {

// "KIND\n" then per entry "FOLDERNAME size attr [label] = checksum" (or
// "! reason" for an entry that cannot be opened, "note: reason" for a note).
// "none\n" when no kind takes the bytes.
std::string list_image(const Bytes& image);
std::string list_image_file(const std::string& path);
// The same, with every read that covers a byte from `fail_from` on failing
// as a bad sector does (and the file saying so from then on).
std::string list_image_failing(const Bytes& image, uint64_t fail_from);
// The same over a stream that goes forward only, as an entry of a
// compressed container does: a seek back by more than its 64 KiB window
// starts it again from the first byte. `restarts` counts those after the
// image was opened.
std::string list_image_streamed(const Bytes& image, int& restarts);

// Every entry the image yields, whole, without opening any.
std::vector<container::Entry> image_entries(const Bytes& image);

// The bytes the test music files hold: deterministic, `size` long.
Bytes song_bytes(uint32_t seed, size_t size);

}  // namespace kavro::test
