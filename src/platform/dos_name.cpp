#include "platform/dos_name.h"

#include "platform/sjis.h"

namespace kavro::platform {

namespace {

// The base name and the extension without its dot: "SONG.MID" gives SONG
// and MID, "SONG" gives SONG and nothing.
void split_name(std::string_view name, std::string_view& base, std::string_view& extension) {
  NameParts parts = split_at_last_dot(name);
  base = parts.base;
  extension = parts.extension.empty() ? parts.extension : parts.extension.substr(1);
}

// '?' matches one character, or nothing once the part has ended (DOS compares
// space-padded fields); every other byte must equal its place in the part,
// without regard to case except for the second byte of a Shift_JIS
// character (83 61 is not 83 41) and the bytes of a mark.
bool match_part(std::string_view pattern, std::string_view part) {
  size_t i = 0;
  size_t exact_until = 0;  // the rest of the part's character at i compares exactly
  for (; i < pattern.size(); ++i) {
    char p = pattern[i];
    if (p == '*') return true;
    if (i >= part.size()) {
      if (p != '?') return false;
      continue;
    }
    bool exact = i < exact_until;
    bool same = exact ? p == part[i] : dos_upper(p) == dos_upper(part[i]);
    if (p != '?' && !same) return false;
    if (!exact) exact_until = i + sjis_char_length(part, i);
  }
  return i >= part.size();
}

}  // namespace

std::string dos_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = dos_upper(c);
  return upper;
}

bool dos_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (dos_upper(a[i]) != dos_upper(b[i])) return false;
  }
  return true;
}

NameParts split_at_last_dot(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

bool dos_match(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return false;
  std::string_view pattern_base, pattern_extension, base, extension;
  split_name(pattern, pattern_base, pattern_extension);
  split_name(name, base, extension);
  return match_part(pattern_base, base) &&
         match_part(pattern_extension, extension);
}

}  // namespace kavro::platform
