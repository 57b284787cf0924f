#include "support/display_width.h"

#include <clocale>
#include <cwchar>
#include <locale.h>
#include <wchar.h>

namespace kavro::test {

namespace {

locale_t utf8_locale() {
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

bool utf8_locale_available() { return utf8_locale() != static_cast<locale_t>(0); }

int display_width(std::string_view utf8) {
  if (!utf8_locale_available()) return -1;
  locale_t previous = uselocale(utf8_locale());
  std::mbstate_t state{};
  int width = 0;
  size_t at = 0;
  while (at < utf8.size()) {
    wchar_t c;
    size_t n = std::mbrtowc(&c, utf8.data() + at, utf8.size() - at, &state);
    if (n == 0) n = 1;  // an embedded NUL
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      width = -1;
      break;
    }
    int w = wcwidth(c);
    if (w < 0) {
      width = -1;
      break;
    }
    width += w;
    at += n;
  }
  uselocale(previous);
  return width;
}

}  // namespace kavro::test
