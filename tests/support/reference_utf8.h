// An independent Shift_JIS -> UTF-8 conversion for checking --utf8 output:
// the system's iconv (CP932) for every character, a table of its own for the
// PC-98 ruled-line codes of the -C box, and U+FFFD where neither has one.
#pragma once

#include <string>
#include <string_view>

namespace kavro::test {

// What --utf8 must make of `sjis`.
std::string reference_utf8(std::string_view sjis);

// True when the system's iconv can be had for the reference.
bool reference_available();

// True when the text is valid UTF-8 (as the C library reads it).
bool is_utf8(std::string_view text);

}  // namespace kavro::test
