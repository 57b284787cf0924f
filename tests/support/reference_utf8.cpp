/*
 * Builds the UTF-8 that the program's output is compared with, one Shift_JIS character at a time.
 * Ruled-line codes are looked up in a table first, the rest go through one shared converter, and
 * what that refuses becomes U+FFFD. A separate strict pass tells whether a text is valid UTF-8.
 */
#include "support/reference_utf8.h"

#include <cerrno>
#include <cstdint>
#include <string_view>

#include "support/sjis.h"

namespace kavro::test {

namespace {

// The -C frame's ruled-line codes as a terminal one column per box-drawing
// character shows them: each code keeps its two columns.
struct Ruled {
  uint16_t code;
  const char* shown;
};
constexpr Ruled kRuled[] = {
    {0x86A3, "──"}, {0x86A5, "│ "}, {0x86B1, "┌─"}, {0x86B5, "┐ "}, {0x86B9, "└─"},
    {0x86BD, "┘ "}, {0x86C5, "├─"}, {0x86CD, "┤ "}, {0x86D5, "┬─"}, {0x86DD, "┴─"},
};

const char kReplacement[] = "\xEF\xBF\xBD";

Iconv& converter() {
  static Iconv cd("UTF-8", "CP932");
  return cd;
}

bool iconv_ok() { return converter().ok(); }

// Appends the conversion; false (nothing appended) when it is refused.
bool convert(std::string_view in, std::string& out) {
  std::string converted;
  if (!converter().convert(in, converted)) return false;
  out += converted;
  return true;
}

bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace

bool reference_available() { return iconv_ok(); }

std::string reference_utf8(std::string_view sjis) {
  std::string out;
  if (!iconv_ok()) return "<no iconv>";
  for (size_t i = 0; i < sjis.size();) {
    uint8_t b = static_cast<uint8_t>(sjis[i]);
    // A lead byte that ends the text has no partner and is taken alone, so sjis[i + 1] below stays
    // within the text.
    size_t length = is_lead(b) && i + 1 < sjis.size() ? 2 : 1;
    std::string_view character = sjis.substr(i, length);
    if (length == 2) {
      uint16_t code = static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(sjis[i + 1]));
      const char* shown = nullptr;
      for (const Ruled& r : kRuled) {
        if (r.code == code) shown = r.shown;
      }
      if (shown != nullptr) {
        out += shown;
        i += 2;
        continue;
      }
    }
    if (convert(character, out)) {
      i += length;
      continue;
    }
    // 81h 20h, for example, is refused as a pair: U+FFFD is written and i moves by 1, so the space
    // is then converted on its own.
    out += kReplacement;
    // A second byte that is ASCII stands for itself.
    i += length == 2 && static_cast<uint8_t>(sjis[i + 1]) < 0x80 ? 1 : length;
  }
  return out;
}

bool is_utf8(std::string_view text) {
  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in(text);
  char* source = in.data();
  size_t left = in.size();
  bool ok = true;
  while (left > 0 && ok) {
    char buffer[4096];
    char* target = buffer;
    size_t room = sizeof buffer;
    // E2BIG means that the buffer is full, and the next round goes on with an empty one. Bad
    // bytes, or a character cut by the end, make the answer false.
    if (iconv(cd, &source, &left, &target, &room) == static_cast<size_t>(-1) && errno != E2BIG) ok = false;
  }
  iconv_close(cd);
  return ok;
}

}  // namespace kavro::test
