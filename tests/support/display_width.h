// Display width of UTF-8 text as a terminal counts it: wcwidth() in the
// C.UTF-8 locale, where box drawing is one column and CJK two.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavro::test {

// Columns of the text, or -1 when it is not valid UTF-8, holds a character
// that has no width (a control byte), or the UTF-8 locale is missing.
int display_width(std::string_view utf8);

// True when the C.UTF-8 locale can be had (tests skip themselves otherwise).
bool utf8_locale_available();

// The text as the columns of a terminal line: one character per column, a
// two-column character followed by U+0000 for its second column. Empty
// when display_width would give -1.
std::u32string terminal_cells(std::string_view utf8);

// Checks the nine lines of one -C box as a terminal shows them: the first
// two lines 26 columns wide and the others 78 (as on the PC-98, where a
// ruled-line code is two columns), and every box-drawing arm that points up
// or down meeting one that points back. Empty when the box is aligned, else
// what is wrong.
std::string ruled_box_fault(const std::vector<std::string>& lines);

}  // namespace kavro::test
