/*
 * Decodes UTF-8 under a C.UTF-8 locale, asks wcwidth() how many columns each character takes, and
 * checks ruled boxes on the resulting grid. terminal_cells does the decoding and display_width
 * counts its cells. ruled_box_fault tests the line widths first, then looks for vertical arms that
 * meet nothing.
 */
#include "support/display_width.h"

#include <locale.h>
#include <wchar.h>

#include <cwchar>

namespace kavro::test {

namespace {

locale_t utf8_locale() {
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

constexpr int kRuledBoxLines = 9;
constexpr int kRuledBoxWidths[kRuledBoxLines] = {26, 26, 78, 78, 78, 78, 78, 78, 78};

bool reaches_down(char32_t c) {
  return c == U'│' || c == U'┌' || c == U'┐' || c == U'├' || c == U'┤' || c == U'┬' || c == U'┼';
}
bool reaches_up(char32_t c) {
  return c == U'│' || c == U'└' || c == U'┘' || c == U'├' || c == U'┤' || c == U'┴' || c == U'┼';
}

}  // namespace

bool utf8_locale_available() { return utf8_locale() != static_cast<locale_t>(0); }

std::u32string terminal_cells(std::string_view utf8) {
  std::u32string cells;
  if (!utf8_locale_available()) return cells;
  // mbrtowc and wcwidth follow the calling thread's locale, so the loop must leave by break, not
  // return, to reach the call that restores it.
  locale_t previous = uselocale(utf8_locale());
  std::mbstate_t state{};
  for (size_t at = 0; at < utf8.size();) {
    wchar_t c;
    size_t n = std::mbrtowc(&c, utf8.data() + at, utf8.size() - at, &state);
    // An invalid or cut-off sequence gives no character in c, so wcwidth is asked only once both
    // results are ruled out.
    int w = n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) ? -1 : wcwidth(c);
    if (w < 0) {
      cells.clear();
      break;
    }
    cells += static_cast<char32_t>(c);
    if (w == 2) cells += U'\0';
    // A NUL byte decodes with n == 0; without the step of one the loop would never move past it.
    at += n == 0 ? 1 : n;
  }
  uselocale(previous);
  return cells;
}

int display_width(std::string_view utf8) {
  // Empty cells mean failure below, so empty text has to be answered first.
  if (utf8.empty()) return utf8_locale_available() ? 0 : -1;
  std::u32string cells = terminal_cells(utf8);
  return cells.empty() ? -1 : static_cast<int>(cells.size());
}

std::string ruled_box_fault(const std::vector<std::string>& lines) {
  if (lines.size() != kRuledBoxLines) return "a box of " + std::to_string(lines.size()) + " lines";
  std::vector<std::u32string> grid;
  for (int i = 0; i < kRuledBoxLines; ++i) {
    grid.push_back(terminal_cells(lines[i]));
    // The right-hand frame code's second column is a blank.
    std::u32string& row = grid.back();
    while (!row.empty() && row.back() == U' ') row.pop_back();
    int width = display_width(lines[i]);
    if (width != kRuledBoxWidths[i]) {
      return "line " + std::to_string(i + 1) + " is " + std::to_string(width) + " columns wide, not " +
             std::to_string(kRuledBoxWidths[i]) + ": " + lines[i];
    }
  }
  // Outside the grid counts as blank, so an arm pointing up from the first line is reported as not
  // joined.
  auto at = [&](int row, size_t col) {
    return row >= 0 && row < kRuledBoxLines && col < grid[row].size() ? grid[row][col] : U' ';
  };
  for (int row = 0; row < kRuledBoxLines; ++row) {
    for (size_t col = 0; col < grid[row].size(); ++col) {
      bool broken = (reaches_down(grid[row][col]) && !reaches_up(at(row + 1, col))) ||
                    (reaches_up(grid[row][col]) && !reaches_down(at(row - 1, col)));
      if (broken) return "line " + std::to_string(row + 1) + ", column " + std::to_string(col + 1) + " is not joined";
    }
  }
  return "";
}

}  // namespace kavro::test
