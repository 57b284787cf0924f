// Converts a program text from Shift_JIS (CP932) to UTF-8 with iconv, so
// that tests can compare the bytes of a fixed text with its readable form.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace kavro::testing {

// The UTF-8 form, or "<not CP932>" when a byte sequence does not convert.
inline std::string cp932_to_utf8(std::string_view text) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<no iconv>";
  std::string in(text);
  std::string out(text.size() * 4 + 4, '\0');
  char* in_ptr = in.data();
  size_t in_left = in.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (result == static_cast<size_t>(-1)) return "<not CP932>";
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace kavro::testing
