// Shift_JIS (CP932) to UTF-8 through the C library's iconv, for checking the
// program's fixed texts against their readable form.
#pragma once

#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace kavro::test {

// The UTF-8 form of CP932 bytes; "<invalid>" when they do not convert.
std::string sjis_to_utf8(std::string_view bytes);
// The CP932 bytes of UTF-8 text; "<invalid>" when it does not convert.
std::string utf8_to_sjis(std::string_view text);

// Expects one fixed text of the program for each readable form, in order,
// each the CP932 form of its UTF-8 text.
void expect_readable_texts(std::span<const char* const> texts, const std::vector<std::string>& expected);

}  // namespace kavro::test
