// Small operations on zero-terminated byte texts. They work byte by byte:
// a Shift_JIS double-byte character is two bytes to them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kavro::text {

// 1 when the text holds a byte other than `code` (bytes taken as signed), else 0.
int has_other_char(int code, const char* text);
// Copies source[start .. min(start + count, 255)) into destination, stopping
// at the terminator; destination is untouched when start is not below the end.
char* copy_from(const char* source, char* destination, int start, int count);
// Removes trailing spaces (20h only) in place.
char* trim_right(char* text);

// The written form of a text that comes from outside the program (names,
// titles, labels): every byte below 20h and a byte 7Fh becomes a space, so
// that no record is split and no escape sequence reaches a terminal; a
// character CP932 lacks (platform::kMark) stays for the converting UTF-8
// output and is "?" in Shift_JIS.
std::string outside_text(std::string_view text);
// The same for an output that is converted to UTF-8 (`keep_marks`: a
// character CP932 lacks stays whole for the conversion) or not (it shows
// as "?"); the form above is standard error's.
std::string outside_text(std::string_view text, bool keep_marks);

// Fills a fixed text: each %s or %d in turn becomes the next value, written
// unchanged (a percent sign in a value is never taken as a format).
std::string format_text(std::string_view format, std::initializer_list<std::string_view> values);

}  // namespace kavro::text
