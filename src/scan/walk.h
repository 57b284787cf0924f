// The directory walk and the classification of each file found.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "container/container.h"
#include "catalogue/catalogue_file.h"
#include "sequence/sequencer.h"

namespace kavro::scan {

constexpr int kIsContainer = 0;
constexpr int kIsPlainFile = 1;
constexpr int kNotFound = -1;

// What the walk carries down its folders: the sequencer its files go to.
struct WalkRecord {
  sequence::Sequencer* sequencer;
  bool stopped;  // the run was ended: no more files are taken
};

// Walks run::search_path, each file catalogued by one of the workers (-j)
// and its output written in the walk's order, and writes the closing
// counts; returns 0.
int run_scan();
// Handles the entries of `directory` that match run::search_pattern (with -S,
// every folder below it is walked, and the pattern selects the files).
void walk_directory(WalkRecord& walk, const std::string& directory);
// What the cataloguer would make of a file before the format rows: 0 for a
// file that a kind of the container table accepts there (`kind`, when
// given, receives it), 1 for another file that exists, -1 when no file of
// that name is found in run::current_dir_path.
int classify_entry(const std::string& name, const container::Kind** kind = nullptr);
// The summary of a run that wrote entries: their number and run::total_files.
void write_closing_counts(int32_t entries_written);

// Every fixed text of this module, for the check of their bytes.
std::span<const char* const> walk_texts();

}  // namespace kavro::scan
