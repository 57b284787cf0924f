// The music formats kavro knows: one row per format version, tested in
// table order, the first row that accepts a file deciding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kavro::formats {

constexpr int kFormatRows = 16;
constexpr int kFamilyCount = 6;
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

struct FormatEntry {
  uint8_t family;  // index into family_names
  uint32_t magic_offset;
  uint16_t magic_length;
  uint32_t title_offset;  // 0 in pattern rows
  uint16_t title_length;  // bytes of the title, or of the pattern in pattern rows
  const char* version_text;
  char extension[kExtensionSize];
  const char* magic_text;  // exactly magic_length characters
  // Fixed-offset row: the NUL-terminated cut set. Pattern row: title_length
  // pattern bytes, then one (low, high) pair per wildcard.
  uint8_t pattern[kPatternSize];
  uint8_t wildcard_kinds[kKindsSize];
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

}  // namespace kavro::formats
