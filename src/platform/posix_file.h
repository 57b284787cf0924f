// Files of the POSIX host open for reading.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace kavro::platform {

// The file last let go, when it was opened by that host path: true and
// `file` set (null with reason when memory ran out), false when another
// file or none is parked.
bool unpark_file(const std::string& host, std::unique_ptr<File>& file, std::string& reason);

// Opens the regular file at_name of directory_fd (AT_FDCWD, or a directory
// opened with O_PATH); host is its whole path, by which it is parked.
std::unique_ptr<File> open_host_file(const std::string& host, int directory_fd, const char* at_name,
                                     std::string& reason);

}  // namespace kavro::platform
