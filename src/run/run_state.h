// Run-wide state: the settings and search target the command line sets,
// the place and counts the walk keeps, and the marks that readers at every
// depth set and the end of the run reads. Includes nothing of the project,
// so that any folder may use it.
#pragma once

#include <cstdint>
#include <string>

namespace kavro::run {

// RunSettings flag bits; listing_format is the 3-bit number in bits 7 to 9.
constexpr uint16_t kOutputToFile = 1u << 0;
constexpr uint16_t kRuledBox = 1u << 1;
constexpr uint16_t kBlankMissing = 1u << 2;
constexpr uint16_t kJoinExtension = 1u << 3;
constexpr uint16_t kIncludeSubdirectories = 1u << 4;
constexpr uint16_t kQuiet = 1u << 5;          // -q: no progress and label lines
constexpr uint16_t kReplaceOutput = 1u << 6;  // --output=FILE: a new file, not appended to
constexpr int kListingFormatShift = 7;
constexpr uint16_t kListingFormatMask = 7u << kListingFormatShift;

constexpr int kBoxListing = 0;
constexpr int kTabListing = 1;
constexpr int kCommaListing = 2;
constexpr int kJsonListing = 3;

struct RunSettings {
  uint16_t flags = 0;
  std::string output_file_name;  // the whole -O name: never cut short
  int jobs = 0;                  // -j: files catalogued at once; 0: as many as the cores

  bool has(uint16_t flag) const { return (flags & flag) != 0; }
  int listing_format() const { return (flags & kListingFormatMask) >> kListingFormatShift; }
  void set_listing_format(int format) {
    flags = static_cast<uint16_t>((flags & ~kListingFormatMask) |
                                  ((format << kListingFormatShift) & kListingFormatMask));
  }
};

// Set by the command line and read by the later steps.
extern RunSettings run_settings;
extern std::string search_path;     // directory, ending in "/"; upper-case
extern std::string search_pattern;  // name (8 at most) and extension (4 at most), with wildcards
extern std::string volume_label;    // label, "(no label)", or empty under -N

// Directory whose entries are being handled, ending in "/"; the walk sets
// it, the cataloguers and writers read it. Never cut short. Each thread has
// its own: a worker's job sets the directory of its file.
extern thread_local std::string current_dir_path;
// Files examined so far over the whole walk (32-bit: large trees count right).
extern int32_t total_files;

// Exit status of a run that finished but met files, folders, archives,
// images or members that could not be read (each has its note).
constexpr int kUnreadableExitStatus = 4;

// Set by every note about something that could not be read, and counted.
extern bool some_unreadable;
extern int32_t unreadable_notes;

}  // namespace kavro::run
