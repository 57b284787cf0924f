// The command line: options into run::run_settings, the path into the
// search target, the volume label, and the usage text.
#pragma once

#include <span>
#include <string>

#include "platform/utf8_output.h"

namespace kavro::driver {

// Returns 0 when the search target is set; ends the run itself after the
// usage text (status 1) or a fatal -T message.
int parse_command_line(int argc, char** argv);
// The usage text on standard error, ending with the cursor-on sequence
// (on a terminal).
void print_usage();
// --help: the usage text with every option, on standard output.
void print_help();
// --version: the program's name, the banner's version and the build's.
void print_version();

// The options that decide the run before its first byte: the encoding
// (the last of --utf8 and --sjis), --help and --version; before the path.
struct EarlyOptions {
  platform::EncodingOption encoding = platform::EncodingOption::kNone;
  bool help = false;
  bool version = false;
};
EarlyOptions early_options(int argc, char** argv);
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
