// Shift_JIS (CP932) to UTF-8 through the C library's iconv, an independent
// implementation of CP932, for checking the program's fixed texts against
// their readable form and its conversions against the system's.
#pragma once

#include <iconv.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::test {

// One iconv converter, opened once, for oracles that convert many texts.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // The whole input converted into `out` (replacing what it held), or false
  // (`out` untouched) when the converter refuses any of it.
  bool convert(std::string_view in, std::string& out);

 private:
  iconv_t cd_;
};

// The UTF-8 form of CP932 bytes; "<invalid>" when they do not convert.
std::string sjis_to_utf8(std::string_view bytes);
// The CP932 bytes of UTF-8 text; "<invalid>" when it does not convert.
std::string utf8_to_sjis(std::string_view text);

// Expects one fixed text of the program for each readable form, in order,
// each the CP932 form of its UTF-8 text.
void expect_readable_texts(std::span<const char* const> texts, const std::vector<std::string>& expected);

}  // namespace kavro::test
