// The directory walk and the classification of each file found.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "container/container.h"

namespace kavro::scan {

// Directory whose entries are being handled, ending in "/"; the cataloguers
// and writers read it. Never cut short.
extern std::string current_dir_path;
// Files examined so far over the whole walk (32-bit: large trees count right).
extern int32_t total_files;

constexpr int kIsContainer = 0;
constexpr int kIsPlainFile = 1;
constexpr int kNotFound = -1;

// Walks search_path and writes the closing counts; returns 0.
int run_scan();
// Handles the entries of `directory` that match search_pattern (and, with
// -S, the directories below it); returns entries_written plus the number of
// listing entries written for them.
int32_t walk_directory(const std::string& directory, int32_t entries_written);
// 0 for a file that a kind of the container table accepts (`kind`, when
// given, receives it), 1 for another file that exists, -1 when no file of
// that name is found in current_dir_path.
int classify_entry(const std::string& name, const container::Kind** kind = nullptr);
// A file examined, at any depth of containers: counted in total_files and
// shown by its progress line.
void count_examined(const std::string& name);
// The summary of a run that wrote entries: their number and total_files.
void write_closing_counts(int32_t entries_written);

// Every fixed text of this module, for the check of their bytes.
std::span<const char* const> walk_texts();

}  // namespace kavro::scan
