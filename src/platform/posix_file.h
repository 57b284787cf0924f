// Files of the POSIX host open for reading.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace kavro::platform {

// Opens the regular file at_name of directory_fd (AT_FDCWD, or a directory
// opened with O_PATH); host is its whole path, for the device-error hook.
// `known_size`, when given, is the size a search found a moment ago: the
// file is then not asked for it again.
std::unique_ptr<File> open_host_file(const std::string& host, int directory_fd, const char* at_name,
                                     std::string& reason, const uint64_t* known_size = nullptr);

}  // namespace kavro::platform
