#include "formats/title.h"

#include <cstdio>
#include <cstring>

namespace kavro::formats {

const char* const title_texts[kTitleTextCount] = {
    "Format %d,",  // Format %d,
};

namespace {

// Cuts a title at its first cut character, passing over cut characters at
// its very start (a Ballade title may begin with a carriage return).
void cut_title(char* text, const uint8_t* cut_set) {
  const char* cut = reinterpret_cast<const char*>(cut_set);
  size_t start = std::strspn(text, cut);
  if (text[start] == '\0') return;
  size_t stop = start + std::strcspn(text + start, cut);
  text[stop] = '\0';
}

// A pattern row as the search uses it.
struct PatternPlan {
  uint8_t bytes[kPatternSize + 1];  // the pattern and its NUL
  size_t length = 0;
  // Positions of the range-tested wildcards, with their bounds.
  size_t tested_position[kKindsSize];
  uint8_t low[kKindsSize];
  uint8_t high[kKindsSize];
  size_t tested_count = 0;
  int length_position = -1;  // position of the length wildcard, -1 if none
};

void plan_pattern(const FormatEntry& row, PatternPlan& plan) {
  size_t limit = row.title_length < kPatternSize ? row.title_length : kPatternSize;
  while (plan.length < limit && row.pattern[plan.length] != 0) {
    plan.bytes[plan.length] = row.pattern[plan.length];
    ++plan.length;
  }
  plan.bytes[plan.length] = 0;
  size_t wildcard = 0;
  for (size_t k = 0; k < plan.length; ++k) {
    if (plan.bytes[k] != kWildcard) continue;
    // Wildcards from the first end code on are not range-tested; a pair
    // that would lie outside the field ends the list as well.
    size_t pair = row.title_length + 2 * wildcard;
    if (wildcard >= kKindsSize || row.wildcard_kinds[wildcard] == kKindEnd ||
        pair + 1 >= kPatternSize) {
      break;
    }
    plan.tested_position[wildcard] = k;
    plan.low[wildcard] = row.pattern[pair];
    plan.high[wildcard] = row.pattern[pair + 1];
    if (row.wildcard_kinds[wildcard] == kKindLength && plan.length_position < 0) {
      plan.length_position = static_cast<int>(k);
    }
    plan.tested_count = ++wildcard;
  }
}

enum class Verdict { kPassed, kFailed, kEnded };

// Reads a match again from its start and range-tests its wildcards; a
// failing byte stops the reading at once, so the next search resumes right
// behind it.
Verdict verify_match(ByteSource& source, const PatternPlan& plan, uint8_t* kept) {
  size_t wildcard = 0;
  for (size_t k = 0; k < plan.length; ++k) {
    int c = source.next_byte();
    // The bytes were there a moment ago; a source that no longer yields
    // them cannot be searched further.
    if (c < 0) return Verdict::kEnded;
    kept[k] = static_cast<uint8_t>(c);
    if (wildcard < plan.tested_count && plan.tested_position[wildcard] == k) {
      if (c < plan.low[wildcard] || c > plan.high[wildcard]) return Verdict::kFailed;
      ++wildcard;
    }
  }
  return Verdict::kPassed;
}

void read_title_text(ByteSource& source, char* title, size_t length) {
  if (length > kPatternTitleChars) length = kPatternTitleChars;
  size_t n = 0;
  for (; n < length; ++n) {
    int c = source.next_byte();
    if (c < 0) break;
    title[n] = static_cast<char>(c);
  }
  title[n] = '\0';
}

}  // namespace

int read_row_field(ByteSource& source, char* text, const FormatEntry& row, RowField which) {
  bool title = which == RowField::kTitle;
  uint32_t offset = title ? row.title_offset : row.magic_offset;
  size_t length = title ? row.title_length : row.magic_length;
  if (length > kFieldChars) length = kFieldChars;
  if (title) text[0] = '\0';
  source.seek_to(offset);
  for (size_t i = 0; i < length; ++i) {
    int c = source.next_byte();
    if (c < 0) return kFieldEnded;
    text[i] = static_cast<char>(c);
    text[i + 1] = '\0';
  }
  if (title) cut_title(text, row.pattern);
  return kFieldRead;
}

int64_t find_pattern(ByteSource& source, const uint8_t* pattern) {
  // An empty pattern would have the search run past its terminator.
  if (pattern[0] == 0) return -1;
  size_t i = 0;
  int64_t start = 0;
  for (;;) {
    if (i == 0 && pattern[0] != kWildcard) {
      // Looking for a first byte: every other byte fails there and changes
      // nothing, so the bytes at hand are passed up to the next candidate
      // at once (a MIDI title lies behind some 50 KB of note events).
      const uint8_t* bytes;
      size_t n = source.view(bytes);
      if (n > 0) {
        const void* hit = std::memchr(bytes, pattern[0], n);
        source.skip(hit == nullptr ? n : static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes));
        if (hit == nullptr) continue;
      }
    }
    int c = source.next_byte();
    if (c < 0) return -1;
    if (pattern[i] == kWildcard || pattern[i] == c) {
      if (i == 0) start = static_cast<int64_t>(source.tell()) - 1;
      ++i;
    } else {
      // The failing byte is not tried again as the first byte of a match.
      i = 0;
    }
    if (pattern[i] == 0) return start;
  }
}

int read_pattern_title(ByteSource& source, char* title, const FormatEntry& row, char* detail) {
  PatternPlan plan;
  plan_pattern(row, plan);
  title[0] = '\0';
  source.seek_to(0);
  for (;;) {
    int64_t start = find_pattern(source, plan.bytes);
    if (start < 0) break;
    source.seek_to(static_cast<uint32_t>(start));
    uint8_t kept[kPatternSize];
    Verdict verdict = verify_match(source, plan, kept);
    if (verdict == Verdict::kEnded) break;
    if (verdict == Verdict::kFailed) continue;
    size_t length = plan.length_position < 0 ? 0 : kept[plan.length_position];
    read_title_text(source, title, length);
    break;
  }
  source.seek_to(kFormatByteOffset);
  std::snprintf(detail, kFieldSize, title_texts[kFormatDetail], source.next_byte());
  return 0;
}

}  // namespace kavro::formats
