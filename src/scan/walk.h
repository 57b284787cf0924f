// The directory walk and the classification of each file found.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "container/container.h"

namespace kavro::scan {

constexpr int kIsContainer = 0;
constexpr int kIsPlainFile = 1;
constexpr int kNotFound = -1;

// Walks run::search_path and writes the closing counts; returns 0.
int run_scan();
// Handles the entries of `directory` that match run::search_pattern (and, with
// -S, the directories below it); returns entries_written plus the number of
// listing entries written for them.
int32_t walk_directory(const std::string& directory, int32_t entries_written);
// 0 for a file that a kind of the container table accepts (`kind`, when
// given, receives it), 1 for another file that exists, -1 when no file of
// that name is found in run::current_dir_path. A read that failed while the kinds
// looked at the file fills read_failure (when given) with the system's reason.
int classify_entry(const std::string& name, const container::Kind** kind = nullptr,
                   std::string* read_failure = nullptr);
// The summary of a run that wrote entries: their number and run::total_files.
void write_closing_counts(int32_t entries_written);

// Every fixed text of this module, for the check of their bytes.
std::span<const char* const> walk_texts();

}  // namespace kavro::scan
