#include "driver/extension_remap.h"

#include <cstring>
#include <string>
#include <string_view>

#include "formats/format_table.h"
#include "platform/dos_name.h"
#include "platform/text_stream.h"
#include "text/messages.h"
#include "text/text.h"

namespace kavro::driver {

ExtensionRemap extension_remap;
int remap_count = 0;

const char* const remap_texts[kRemapTextCount] = {
    // 拡張子が長すぎます. 無視します : -T%s\n
    "\x8A\x67\x92\xA3\x8E\x71\x82\xAA\x92\xB7\x82\xB7\x82\xAC\x82\xDC\x82\xB7. "
    "\x96\xB3\x8E\x8B\x82\xB5\x82\xDC\x82\xB7 : -T%s\n",
};

namespace {

constexpr size_t kWorkSize = 256;
constexpr int kArgumentStart = 2;  // behind the prefix and the letter T
constexpr int kArgumentCount = 255;

struct Side {
  char* text;
  bool* too_long;
};

Side side_of(ExtensionRemapPair& pair, bool to_side) {
  return to_side ? Side{pair.to_ext, &pair.to_too_long} : Side{pair.from_ext, &pair.from_too_long};
}

// Stores one character of an extension at `position` (1 .. 3) behind the
// dot; returns false when it does not fit.
bool store_character(Side side, size_t& position, char c) {
  // Extensions may be written with their dot: the dot adds nothing.
  if (c == '.' && position == 1) return true;
  if (position == 1) *side.too_long = false;
  if (position > kRemapCharacters) {
    *side.too_long = true;
    return false;
  }
  side.text[0] = '.';
  side.text[position] = platform::dos_upper(c);
  side.text[position + 1] = '\0';
  ++position;
  return true;
}

void note_passed_over(const char* pair_text, size_t length) {
  std::string pair = text::outside_text(std::string_view(pair_text, length));
  platform::write_stderr(text::format_text(remap_texts[kRemapPassedOver], {pair}));
}

// The first row, in table order, whose extension is the pair's from text.
void apply_pair(const ExtensionRemapPair& pair) {
  for (formats::FormatEntry& row : formats::format_table) {
    if (std::strcmp(row.extension, pair.from_ext) != 0) continue;
    std::memcpy(row.extension, pair.to_ext, kRemapTextSize);
    return;
  }
}

}  // namespace

void apply_extension_remap(const char* argument) {
  char work[kWorkSize] = "";
  text::copy_from(argument, work, kArgumentStart, kArgumentCount);
  std::strcat(work, ",");
  int pair = 0;
  bool to_side = false;
  size_t position = 1;
  const char* pair_text = work;
  bool overflowed = false;
  for (const char* p = work; *p != '\0'; ++p) {
    // Tested before the character is looked at: 16 pairs are accepted, the
    // first character of a 17th ends the run.
    if (pair >= kRemapPairs) {
      text::show_message(text::kTooManyArguments, text::kFatal);
      return;
    }
    if (*p == '=') {
      to_side = true;
      position = 1;
    } else if (*p == ',') {
      if (overflowed) note_passed_over(pair_text, static_cast<size_t>(p - pair_text));
      ++pair;
      to_side = false;
      position = 1;
      pair_text = p + 1;
      overflowed = false;
    } else if (!store_character(side_of(extension_remap.pairs[pair], to_side), position, *p)) {
      overflowed = true;
    }
  }
  const ExtensionRemapPair& first = extension_remap.pairs[0];
  if (first.from_ext[1] != '\0' && first.to_ext[1] != '\0') remap_count = pair;
  for (int i = 0; i < remap_count; ++i) {
    const ExtensionRemapPair& current = extension_remap.pairs[i];
    if (!current.from_too_long && !current.to_too_long) apply_pair(current);
  }
}

}  // namespace kavro::driver
