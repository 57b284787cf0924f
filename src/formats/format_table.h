// The music formats kavro knows: one row per format version, tested in
// table order, the first row that accepts a file deciding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kavro::formats {

// The first sixteen rows are the sequencer formats of the late 1980s, two
// spare rows included; the rows of the FM-driver formats and of Recomposer
// 3.0 follow them, so that a file those sixteen accept keeps its row.
constexpr int kClassicRows = 16;
constexpr int kFormatRows = 40;
constexpr int kFamilyCount = 11;
constexpr size_t kExtensionSize = 5;  // at most 4 characters and the NUL
constexpr size_t kPatternSize = 17;
constexpr size_t kKindsSize = 17;

// A pattern byte that matches any byte.
constexpr uint8_t kWildcard = 0x3F;

// Wildcard kind codes.
constexpr uint8_t kKindRanged = 0x00;  // the byte must lie in (low, high)
constexpr uint8_t kKindLength = 0x01;  // ranged, and the byte is the title's length
constexpr uint8_t kKindFixed = 0x03;   // as a first code: a fixed-offset row
constexpr uint8_t kKindEnd = 0x0F;     // end of the tested wildcards

// How a row's extension text picks the names it considers.
enum class NameMatch : uint8_t {
  kOccurs,  // the text occurs anywhere in the name
  kEquals,  // the text is the name's extension, from its last dot (".M" is not ".MID")
};

// How the magic read is compared with the row's magic text.
enum class MagicMatch : uint8_t {
  kText,   // as NUL-terminated texts: a magic holding 00h never matches
  kBytes,  // magic_length bytes, 00h allowed; an empty magic always matches
};

// Where a row finds its title.
enum class TitleRule : uint8_t {
  kField,       // at title_offset, or behind the wildcard pattern (the first rows)
  kAtPlace,     // at title_at, up to a byte of the cut set
  kTaggedLine,  // behind the text in `pattern`, searched from title_at, up to CR, LF or NUL
  kPmdMemo,     // PMD: the title entry of the memo table the voice data points to
};

// How a tagged line's key is looked for.
enum class KeyMatch : uint8_t {
  kFirst,            // its first occurrence, in its case
  kLastAtLineStart,  // the last line that begins with it, in any case (PMD's compiler)
};

// An offset the row names, or one the file stores: a 16- or 32-bit
// little-endian pointer at `offset`. The addend is added either way. A
// stored pointer of 0 means that the file has no such thing.
struct Place {
  uint8_t pointer_bytes = 0;  // 0: `offset` itself is the place; 2 or 4
  uint32_t offset = 0;
  int32_t addend = 0;
};

struct FormatEntry {
  uint8_t family;  // index into family_names
  uint32_t magic_offset;
  uint16_t magic_length;
  uint32_t title_offset;  // 0 in pattern rows
  uint16_t title_length;  // bytes of the title, or of the pattern in pattern rows
  const char* version_text;
  char extension[kExtensionSize];
  const char* magic_text;  // exactly magic_length characters
  // Field rule: a fixed-offset row's NUL-terminated cut set, or title_length
  // pattern bytes and one (low, high) pair per wildcard. Place rule: the cut
  // set. Tagged line: the NUL-terminated text that leads to the title.
  uint8_t pattern[kPatternSize];
  uint8_t wildcard_kinds[kKindsSize];

  // What the first rows leave at these defaults.
  NameMatch name_match = NameMatch::kOccurs;
  MagicMatch magic_match = MagicMatch::kText;
  Place magic_at{};  // with a pointer, the magic's place instead of magic_offset
  TitleRule title_rule = TitleRule::kField;
  Place title_at{};
  KeyMatch key_match = KeyMatch::kFirst;
  // The row accepts a file only when its title rule finds a title that ends
  // as the format says (MDX, whose only mark is its title's end).
  bool needs_title = false;
  // A detail of the info, before the version; a %d or %X in it shows the
  // byte at detail_at (-1 when there is none).
  const char* detail_text = nullptr;
  Place detail_at{};
  // The title is UTF-8, to be written as Shift_JIS, when these bytes stand
  // at utf8_mark_at.
  const char* utf8_mark = nullptr;
  Place utf8_mark_at{};
};

using FormatTable = std::array<FormatEntry, kFormatRows>;

// The rows, constant but for the -T option, which may rewrite extension
// texts while the command line is read.
extern FormatTable format_table;

extern const char* const family_names[kFamilyCount];

// The title lies at a fixed offset, rather than behind a pattern.
inline bool is_fixed_offset_row(const FormatEntry& row) {
  return row.wildcard_kinds[0] == kKindEnd || row.wildcard_kinds[0] == kKindFixed;
}

// A file or member name as the rows look at it: its dots found once, so
// that testing every row by name costs a few compares.
struct RowName {
  std::string_view name;
  size_t first_dot;  // npos when the name has none
  size_t last_dot;
};
inline RowName row_name_of(std::string_view name) { return {name, name.find('.'), name.rfind('.')}; }

// The row considers a file or member of this name (an empty extension text
// considers every name). Inline: it runs for every row and every file.
inline bool row_considers(const FormatEntry& row, const RowName& name) {
  const char* text = row.extension;
  size_t n = 0;
  while (n < kExtensionSize - 1 && text[n] != '\0') ++n;
  if (n == 0) return true;
  constexpr size_t npos = std::string_view::npos;
  size_t size = name.name.size();
  if (row.name_match == NameMatch::kEquals) {
    return name.last_dot != npos && size - name.last_dot == n &&
           std::memcmp(name.name.data() + name.last_dot, text, n) == 0;
  }
  // A text that begins with a dot can only stand at a dot of the name; with
  // one dot there is one place to look.
  if (text[0] == '.' && name.first_dot == name.last_dot) {
    return name.first_dot != npos && size - name.first_dot >= n &&
           std::memcmp(name.name.data() + name.first_dot, text, n) == 0;
  }
  return name.name.find(std::string_view(text, n)) != npos;
}

inline bool row_considers(const FormatEntry& row, std::string_view name) {
  return row_considers(row, row_name_of(name));
}

// The magic read into `field` (all magic_length bytes of it) is the row's.
bool magic_equals(const FormatEntry& row, const char* field);

}  // namespace kavro::formats
