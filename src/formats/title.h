// Reading what decides a format and where its title is: the magic, a title
// at a fixed offset, or a title found behind a wildcard byte pattern. Each
// operation reads through a ByteSource, so plain files and archive members
// share it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/byte_source.h"
#include "formats/format_table.h"

namespace kavro::formats {

// The field text (magic, then title) and the detail text hold up to 80
// characters and a NUL.
constexpr size_t kFieldChars = 80;
constexpr size_t kFieldSize = kFieldChars + 1;
// The text of a pattern title is read for at most this many bytes.
constexpr size_t kPatternTitleChars = 80;
// The detail of a pattern row is the byte at this offset (the low byte of a
// MIDI header's format number).
constexpr uint32_t kFormatByteOffset = 9;

enum class RowField { kMagic, kTitle };

constexpr int kFieldRead = 0;
constexpr int kFieldEnded = 1;  // the data ended before the field did

// Reads a row's magic or fixed-offset title into `text` (kFieldSize bytes).
// The magic read leaves the text untouched when the magic is empty; the
// title read empties it first and cuts it at the row's cut set.
int read_row_field(ByteSource& source, char* text, const FormatEntry& row, RowField which);

// Searches from the current position for `pattern` (NUL-terminated, 3Fh
// matching any byte). Returns the offset of the first match, leaving the
// source just behind its last byte, or -1 when the data ends first.
int64_t find_pattern(ByteSource& source, const uint8_t* pattern);

// Finds the title of a pattern row (possibly empty) and writes "Format %d,"
// with the byte at offset 9, or -1 when there is none, into `detail`.
// Both texts hold kFieldSize bytes. Returns 0.
int read_pattern_title(ByteSource& source, char* title, const FormatEntry& row, char* detail);

// Where a place is: false when its pointer lies beyond the data, is 0 (the
// file has no such thing), or leads outside 32 bits.
bool locate(ByteSource& source, const Place& place, uint32_t& at);

constexpr int kTitleFound = 0;
constexpr int kTitleMissing = 1;  // not where the rule looks, or not ended as the format ends it

// A title that runs on this far without the byte that ends it has none.
constexpr size_t kTitleScanBytes = 1024;

// Reads the title of the row that accepted, whatever its rule, into `title`,
// and the row's details ("Format %d," of a pattern row, then the row's own
// detail, each ending with a comma) into `detail`, empty when it has none.
// Both hold kFieldSize bytes. kTitleMissing leaves the title empty.
int read_row_title(ByteSource& source, char* title, const FormatEntry& row, char* detail);

// The fixed texts of this module.
enum TitleText { kFormatDetail, kTitleTextCount };
extern const char* const title_texts[kTitleTextCount];

}  // namespace kavro::formats
