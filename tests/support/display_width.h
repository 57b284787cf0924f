// Display width of UTF-8 text as a terminal counts it: wcwidth() in the
// C.UTF-8 locale, where box drawing is one column and CJK two.
#pragma once

#include <string_view>

namespace kavro::test {

// Columns of the text, or -1 when it is not valid UTF-8, holds a character
// that has no width (a control byte), or the UTF-8 locale is missing.
int display_width(std::string_view utf8);

// True when the C.UTF-8 locale can be had (tests skip themselves otherwise).
bool utf8_locale_available();

}  // namespace kavro::test
