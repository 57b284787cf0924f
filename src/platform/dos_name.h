// DOS rules for names: the upper-cased form a directory search presents, and
// wildcard matching of a name against a search pattern.
#pragma once

#include <string>
#include <string_view>

namespace kavro::platform {

// The byte upper-cased as DOS does it: a to z only; every other byte stays.
constexpr char dos_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string dos_upper(std::string_view text);

// A name split at its last dot: the base name before it and the extension
// from the dot on (empty when the name has no dot). The one split of names
// into their two parts; callers that show the 8.3 form cut the parts.
struct NameParts {
  std::string_view base;
  std::string_view extension;
};
NameParts split_at_last_dot(std::string_view name);
// Equal without regard to case (a to z only).
bool dos_equal(std::string_view a, std::string_view b);

// Matches a name against a pattern by the rules of the DOS directory search,
// on the name part and the extension part (after the last dot) separately and
// without regard to case: '*' matches the rest of its part, '?' one character
// or none at the end of its part. "*.*" matches every name, "*" alone only the
// names without an extension, and the empty pattern matches nothing.
bool dos_match(std::string_view pattern, std::string_view name);

}  // namespace kavro::platform
