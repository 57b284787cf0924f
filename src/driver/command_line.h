// The command line: options into RunSettings, the path into the search
// target, the volume label, and the usage text.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kavro::driver {

// RunSettings flag bits; listing_format is the 3-bit number in bits 7 to 9.
constexpr uint16_t kOutputToFile = 1u << 0;
constexpr uint16_t kRuledBox = 1u << 1;
constexpr uint16_t kBlankMissing = 1u << 2;
constexpr uint16_t kJoinExtension = 1u << 3;
constexpr uint16_t kIncludeSubdirectories = 1u << 4;
constexpr int kListingFormatShift = 7;
constexpr uint16_t kListingFormatMask = 7u << kListingFormatShift;

constexpr int kBoxListing = 0;
constexpr int kTabListing = 1;
constexpr int kCommaListing = 2;

struct RunSettings {
  uint16_t flags = 0;
  std::string output_file_name;  // the whole -O name: never cut short

  bool has(uint16_t flag) const { return (flags & flag) != 0; }
  int listing_format() const { return (flags & kListingFormatMask) >> kListingFormatShift; }
  void set_listing_format(int format) {
    flags = static_cast<uint16_t>((flags & ~kListingFormatMask) |
                                  ((format << kListingFormatShift) & kListingFormatMask));
  }
};

// State of the run, set by parse_command_line and read by the later steps.
extern RunSettings run_settings;
extern std::string search_path;     // directory, ending in "/"; upper-case
extern std::string search_pattern;  // name (8 at most) and extension (4 at most), with wildcards
extern std::string volume_label;    // label, "(no label)", or empty under -N
// What the label column says for a volume without a label: "(no label)",
// or the empty text under -N.
std::string missing_label();
// The label line on the screen: "ラベル : LABEL", or "ラベルはありはせん."
// for an empty label. The run's first line, and the line of each disk-image
// volume as it is entered.
void show_label_line(const std::string& label);

// Returns 0 when the search target is set; ends the run itself after the
// usage text (status 1) or a fatal -T message.
int parse_command_line(int argc, char** argv);
// The usage text, ending with the cursor-on sequence.
void print_usage();
// True when --utf8 stands among the options, before the path.
bool utf8_output_requested(int argc, char** argv);

// The label of a drive (1 = A, 0 = the current one): on a host without drive
// letters, of the volume that holds `directory`. False when there is none.
bool read_volume_label(int drive, const std::string& directory, std::string& label);

// The -T option (extension_remap.cpp): applies one whole option argument.
void apply_extension_remap(const char* argument);

// Every fixed text of this module, for the check of their bytes.
std::span<const char* const> command_line_texts();

}  // namespace kavro::driver
