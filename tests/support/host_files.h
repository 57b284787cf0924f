// Searches and reads on the POSIX host platform, as the program makes them,
// for tests on a real temporary folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kavro::test {

// Every entry the host's search for `pattern` finds, in the order given.
std::vector<platform::DirEntry> host_search(const std::string& pattern,
                                            uint8_t attribute_mask = platform::kAttrAll);
// The whole content of a file opened through the host platform, or the
// reason it could not be opened, in angle brackets.
std::string host_read_all(const std::string& path);

}  // namespace kavro::test
