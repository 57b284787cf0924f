// A small Standard MIDI File for tests that need music files with titles.
#pragma once

#include <cstddef>
#include <string>

namespace kavro::test {

// Format 1, one track holding the title as a sequence name (FF 03).
std::string midi_with_title(const std::string& title);
// Where the title's first byte lies in that file.
constexpr size_t kMidiTitleOffset = 26;

}  // namespace kavro::test
