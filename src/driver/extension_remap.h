// The unlisted -T option: -Tfrom=to,from=to,... changes which extension a
// format row accepts, for the whole run, before any file is tested.
#pragma once

#include <cstddef>

namespace kavro::driver {

constexpr int kRemapPairs = 16;
constexpr size_t kRemapTextSize = 5;  // a dot, three characters and the NUL
constexpr size_t kRemapCharacters = 3;

struct ExtensionRemapPair {
  char from_ext[kRemapTextSize];
  char to_ext[kRemapTextSize];
  // A side was given more than three characters: the pair changes no row.
  bool from_too_long;
  bool to_too_long;
};

// The pairs of the run. They are never cleared, so a second -T writes over
// the texts of the first.
struct ExtensionRemap {
  ExtensionRemapPair pairs[kRemapPairs];
};

extern ExtensionRemap extension_remap;
// The number of pairs applied to the format table.
extern int remap_count;

// Takes the whole option argument ("-TMID=SMF,STD=MDX"). A leading dot of an
// extension is dropped; a pair with an extension of more than three
// characters is passed over with a note. A 17th pair ends the run with
// message kind 4.
void apply_extension_remap(const char* argument);

// The fixed texts of this module.
enum RemapText { kRemapPassedOver, kRemapTextCount };
extern const char* const remap_texts[kRemapTextCount];

}  // namespace kavro::driver
