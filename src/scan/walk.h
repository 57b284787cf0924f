// The directory walk and the classification of each file found.
#pragma once

#include <cstdint>
#include <string>

namespace kavro::scan {

// Directory whose entries are being handled, ending in the separator; the
// cataloguers and writers read it. Never cut short.
extern std::string current_dir_path;
// Files examined so far over the whole walk (32-bit: large trees count right).
extern int32_t total_files;

constexpr int kIsArchive = 0;
constexpr int kIsPlainFile = 1;
constexpr int kNotFound = -1;

int run_scan();
int32_t walk_directory(const std::string& directory, int32_t entries_written);
int classify_entry(const std::string& name);

}  // namespace kavro::scan
