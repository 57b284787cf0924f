// Directory search of the POSIX host and the volume label: DOS wildcards,
// sorted listings, attribute bytes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace kavro::platform {

// The entry after the last one found, into record.found; false at the end.
bool next_entry(SearchRecord& record);
// The entries of directory (as the program built it) that match the pattern.
bool search_directory(const std::string& directory, const std::string& name_pattern, uint8_t attribute_mask,
                      SearchRecord& record);
// A pattern without wildcards names one entry: it is looked up directly
// (the walk asks this for every file it finds), not by reading the folder.
bool search_exact(const std::string& directory, const std::string& name, uint8_t attribute_mask,
                  SearchRecord& record);
bool search_label(const std::string& directory, SearchRecord& record);

}  // namespace kavro::platform
