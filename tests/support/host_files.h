// Files of the host for tests: read whole by the test itself, or searched
// and read through the POSIX host platform as the program does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kavro::test {

// The whole content of a host file; empty when it cannot be read.
std::vector<uint8_t> read_host_file(const std::string& path);
std::string read_host_text(const std::string& path);

// Every entry the host's search for `pattern` finds, in the order given.
std::vector<platform::DirEntry> host_search(const std::string& pattern,
                                            uint8_t attribute_mask = platform::kAttrAll);
// The whole content of a file opened through the host platform, or the
// reason it could not be opened, in angle brackets.
std::string host_read_all(const std::string& path);

}  // namespace kavro::test
