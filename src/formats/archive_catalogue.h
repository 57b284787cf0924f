// Catalogue entries for the members of an LHA archive.
#pragma once

#include <string>

namespace kavro::formats {

// An LHA archive in run::current_dir_path, through the container cataloguer:
// the number of entries written for its members.
int catalogue_archive(const std::string& label, const std::string& name);

}  // namespace kavro::formats
