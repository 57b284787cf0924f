#include "platform/sjis.h"

#include <algorithm>
#include <iterator>

#include "platform/dos_name.h"

namespace kavro::platform {

namespace {

#include "platform/sjis_table.inc"

constexpr char32_t kReplacement = 0xFFFD;
constexpr uint8_t kHalfWidthFirst = 0xA1;
constexpr uint8_t kHalfWidthLast = 0xDF;
constexpr char32_t kHalfWidthBase = 0xFF61;
// The user-defined characters F040-F9FC sit in the private use area, in
// code order, as CP932 places them.
constexpr uint8_t kUserDefinedFirstLead = 0xF0;
constexpr uint8_t kUserDefinedLastLead = 0xF9;
constexpr char32_t kUserDefinedBase = 0xE000;
constexpr char32_t kUserDefinedLast = kUserDefinedBase + (kUserDefinedLastLead - kUserDefinedFirstLead + 1) * kTrailCount - 1;
// Shift_JIS skips 7F among the second bytes.
constexpr uint8_t kTrailLowFirst = 0x40;
constexpr uint8_t kTrailLowLast = 0x7E;
constexpr uint8_t kTrailHighFirst = 0x80;
constexpr uint8_t kTrailHighLast = 0xFC;
constexpr int kTrailLowCount = kTrailLowLast - kTrailLowFirst + 1;

int trail_index(uint8_t b) {
  if (b >= kTrailLowFirst && b <= kTrailLowLast) return b - kTrailLowFirst;
  if (b >= kTrailHighFirst && b <= kTrailHighLast) return b - kTrailHighFirst + kTrailLowCount;
  return -1;
}

uint8_t trail_byte(int index) {
  return static_cast<uint8_t>(index < kTrailLowCount ? kTrailLowFirst + index
                                                     : kTrailHighFirst + index - kTrailLowCount);
}

bool is_user_defined_lead(uint8_t lead) {
  return lead >= kUserDefinedFirstLead && lead <= kUserDefinedLastLead;
}

// The table entry of a double-byte code: a character, a sequence marker, or
// 0 where nothing is defined.
char32_t double_byte(uint8_t lead, int trail) {
  if (is_user_defined_lead(lead)) return kUserDefinedBase + (lead - kUserDefinedFirstLead) * kTrailCount + trail;
  int row = kLeadRows[lead];
  return row == 0 ? 0 : kRows[row - 1][trail];
}

void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // Every character of the table lies in the basic multilingual plane.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_sequence(char32_t entry) {
  return entry >= kSequenceBase && entry < kSequenceBase + std::size(kSequences);
}

void append_entry(char32_t entry, std::string& out) {
  if (!is_sequence(entry)) {
    append_utf8(entry, out);
    return;
  }
  for (char16_t c : kSequences[entry - kSequenceBase]) append_utf8(c, out);
}

// UTF-8 -> Shift_JIS: the CP932 characters sorted by code point. Where
// CP932 has one character at two codes, the lower code is written, except
// that the NEC-selected IBM extensions (ED and EE) yield to the IBM
// extensions (FA to FC), as Windows writes them.
struct Inverse {
  char16_t character;
  uint16_t code;
};

constexpr size_t kRowCount = std::size(kRows);

struct InverseTable {
  Inverse entries[kRowCount * kTrailCount];
  size_t count = 0;
};

bool is_nec_selected_lead(uint8_t lead) { return lead == 0xED || lead == 0xEE; }

void add_row(InverseTable& table, uint8_t lead) {
  for (int t = 0; t < kTrailCount; ++t) {
    char32_t entry = double_byte(lead, t);
    if (entry == 0 || is_sequence(entry)) continue;
    table.entries[table.count++] = {static_cast<char16_t>(entry),
                                    static_cast<uint16_t>(lead << 8 | trail_byte(t))};
  }
}

void build_inverse(InverseTable& table) {
  for (int pass = 0; pass < 2; ++pass) {
    for (int lead = 0; lead < 256; ++lead) {
      if (kLeadRows[lead] == 0 || is_nec_selected_lead(static_cast<uint8_t>(lead)) != (pass == 1)) continue;
      add_row(table, static_cast<uint8_t>(lead));
    }
  }
  Inverse* begin = table.entries;
  Inverse* end = begin + table.count;
  auto by_character = [](const Inverse& a, const Inverse& b) { return a.character < b.character; };
  std::stable_sort(begin, end, by_character);
  auto same = [](const Inverse& a, const Inverse& b) { return a.character == b.character; };
  table.count = static_cast<size_t>(std::unique(begin, end, same) - begin);
}

const InverseTable& inverse_table() {
  static InverseTable table;
  static const bool built = (build_inverse(table), true);
  (void)built;
  return table;
}

// First bytes of multi-byte UTF-8 characters: how many bytes follow, the
// bits kept, and the smallest character that needs this length.
struct Utf8Lead {
  uint8_t first, last;
  int following;
  uint8_t bits;
  long minimum;
};
constexpr Utf8Lead kUtf8Leads[] = {
    {0xC2, 0xDF, 1, 0x1F, 0x80}, {0xE0, 0xEF, 2, 0x0F, 0x800}, {0xF0, 0xF4, 3, 0x07, 0x10000}};
constexpr long kLastCharacter = 0x10FFFF;

// Reads one UTF-8 character at `at` and moves past it; -1 for a byte
// sequence that is not valid UTF-8 (overlong forms and surrogates included).
long next_character(std::string_view text, size_t& at) {
  uint8_t b = static_cast<uint8_t>(text[at++]);
  if (b < 0x80) return b;
  for (const Utf8Lead& lead : kUtf8Leads) {
    if (b < lead.first || b > lead.last) continue;
    long c = b & lead.bits;
    for (int i = 0; i < lead.following; ++i, ++at) {
      if (at >= text.size() || (static_cast<uint8_t>(text[at]) & 0xC0) != 0x80) return -1;
      c = c << 6 | (static_cast<uint8_t>(text[at]) & 0x3F);
    }
    bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    return c < lead.minimum || c > kLastCharacter || surrogate ? -1 : c;
  }
  return -1;
}

// The Shift_JIS code of one character (one or two bytes), or 0 when CP932
// has none.
uint16_t sjis_code(long c) {
  if (c < 0x80) return static_cast<uint16_t>(c);
  if (c >= static_cast<long>(kHalfWidthBase) && c <= static_cast<long>(kHalfWidthBase + kHalfWidthLast - kHalfWidthFirst))
    return static_cast<uint16_t>(kHalfWidthFirst + (c - kHalfWidthBase));
  if (c >= static_cast<long>(kUserDefinedBase) && c <= static_cast<long>(kUserDefinedLast)) {
    long index = c - kUserDefinedBase;
    return static_cast<uint16_t>((kUserDefinedFirstLead + index / kTrailCount) << 8 |
                                 trail_byte(static_cast<int>(index % kTrailCount)));
  }
  if (c > 0xFFFF) return 0;
  const InverseTable& table = inverse_table();
  const Inverse* end = table.entries + table.count;
  const Inverse* found = std::lower_bound(table.entries, end, static_cast<char16_t>(c),
                                          [](const Inverse& e, char16_t v) { return e.character < v; });
  return found != end && found->character == c ? found->code : 0;
}

// The bytes of the UTF-8 character a byte begins: 1 for ASCII, 2 to 4 for
// a lead byte, 0 for a byte that begins none.
size_t utf8_length(uint8_t b) {
  if (b < 0x80) return 1;
  for (const Utf8Lead& lead : kUtf8Leads) {
    if (b >= lead.first && b <= lead.last) return static_cast<size_t>(lead.following) + 1;
  }
  return 0;
}

// The character of a mark at `at`: a valid multi-byte UTF-8 character
// behind the 7Fh; its length, 0 when there is none.
size_t mark_length(std::string_view text, size_t at) {
  if (at + 1 >= text.size() || static_cast<uint8_t>(text[at]) != kMark) return 0;
  size_t n = utf8_length(static_cast<uint8_t>(text[at + 1]));
  if (n < 2 || at + 1 + n > text.size()) return 0;
  size_t next = at + 1;
  if (next_character(text.substr(0, at + 1 + n), next) < 0) return 0;
  return n;
}

}  // namespace

size_t sjis_char_length(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  if (size_t n = mark_length(text, at); n > 0) return n + 1;
  if (at + 1 < text.size() && is_sjis_lead(static_cast<uint8_t>(text[at]))) return 2;
  return 1;
}

std::string_view mark_character(std::string_view text, size_t at) {
  size_t n = mark_length(text, at);
  return n == 0 ? std::string_view() : text.substr(at + 1, n);
}

size_t sjis_columns(std::string_view text) {
  size_t columns = 0;
  for (size_t at = 0; at < text.size();) {
    size_t n = sjis_char_length(text, at);
    columns += mark_length(text, at) > 0 ? 1 : n;
    at += n;
  }
  return columns;
}

bool utf8_to_program_text(std::string_view utf8, std::string& text) {
  text.clear();
  size_t at = 0;
  while (at < utf8.size()) {
    if (size_t n = mark_length(utf8, at); n > 0) {
      text.append(utf8.substr(at, n + 1));
      at += n + 1;
      continue;
    }
    size_t start = at;
    long c = next_character(utf8, at);
    if (c < 0) return false;
    uint16_t code = sjis_code(c);
    if (c == kMark) {
      text.push_back(' ');
    } else if (code == 0 && c != 0) {
      text.push_back(static_cast<char>(kMark));
      text.append(utf8.substr(start, at - start));
    } else {
      if (code > 0xFF) text.push_back(static_cast<char>(code >> 8));
      text.push_back(static_cast<char>(code & 0xFF));
    }
  }
  return true;
}

std::string name_to_program_text(std::string_view name) {
  std::string text;
  if (utf8_to_program_text(name, text)) return text;
  text.assign(name);
  for (char& c : text) {
    if (static_cast<uint8_t>(c) == kMark) c = ' ';
  }
  return text;
}

void SjisToUtf8::convert(std::string_view sjis, std::string& utf8) {
  for (char byte : sjis) {
    uint8_t b = static_cast<uint8_t>(byte);
    if (!mark_.empty()) {
      bool goes_on = mark_.size() == 1 ? utf8_length(b) > 1 : (b & 0xC0) == 0x80;
      if (goes_on) {
        mark_.push_back(byte);
        if (mark_.size() == utf8_length(static_cast<uint8_t>(mark_[1])) + 1) {
          utf8.append(mark_, 1, std::string::npos);
          mark_.clear();
        }
        continue;
      }
      // A 7Fh that begins no whole character is what it always was, and
      // the bytes behind it are Shift_JIS again.
      std::string held = mark_.substr(1);
      mark_.clear();
      utf8.push_back(static_cast<char>(kMark));
      convert(held, utf8);
    }
    if (pending_lead_ != 0) {
      uint8_t lead = pending_lead_;
      pending_lead_ = 0;
      int trail = trail_index(b);
      char32_t entry = trail < 0 ? 0 : double_byte(lead, trail);
      if (entry != 0) {
        append_entry(entry, utf8);
        continue;
      }
      append_utf8(kReplacement, utf8);
      if (b >= 0x80) continue;  // the two bytes were one faulty character
    }
    if (b == kMark) {
      mark_.assign(1, byte);
    } else if (b < 0x80) {
      utf8.push_back(byte);
    } else if (is_sjis_lead(b)) {
      pending_lead_ = b;
    } else if (b >= kHalfWidthFirst && b <= kHalfWidthLast) {
      append_utf8(kHalfWidthBase + (b - kHalfWidthFirst), utf8);
    } else {
      append_utf8(kReplacement, utf8);
    }
  }
}

void SjisToUtf8::finish(std::string& utf8) {
  if (!mark_.empty()) {
    std::string held = mark_.substr(1);
    mark_.clear();
    utf8.push_back(static_cast<char>(kMark));
    convert(held, utf8);
  }
  if (pending_lead_ == 0) return;
  pending_lead_ = 0;
  append_utf8(kReplacement, utf8);
}

std::string sjis_to_utf8(std::string_view sjis) {
  SjisToUtf8 converter;
  std::string utf8;
  converter.convert(sjis, utf8);
  converter.finish(utf8);
  return utf8;
}

bool utf8_to_sjis(std::string_view utf8, std::string& sjis) {
  sjis.clear();
  size_t at = 0;
  while (at < utf8.size()) {
    long c = next_character(utf8, at);
    if (c < 0) return false;
    uint16_t code = sjis_code(c);
    if (code == 0 && c != 0) return false;
    if (code > 0xFF) sjis.push_back(static_cast<char>(code >> 8));
    sjis.push_back(static_cast<char>(code & 0xFF));
  }
  return true;
}

void sjis_upper_case(std::string& text) {
  // A second byte may be 61h to 7Ah and must stay; so must a mark's bytes.
  for (size_t i = 0; i < text.size();) {
    size_t n = sjis_char_length(text, i);
    if (n == 1) text[i] = dos_upper(text[i]);
    i += n;
  }
}

bool is_valid_utf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    if (next_character(text, at) < 0) return false;
  }
  return true;
}

std::string dos_upper_name(std::string_view name) {
  std::string upper(name);
  // In valid UTF-8 every byte a to z stands alone; anything else is taken
  // for Shift_JIS, whose second bytes must stay.
  if (!is_valid_utf8(upper)) {
    sjis_upper_case(upper);
    return upper;
  }
  for (char& c : upper) c = dos_upper(c);
  return upper;
}

std::string host_path_to_sjis(std::string_view path) {
  std::string result;
  std::string component;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    size_t stop = slash == std::string_view::npos ? path.size() : slash;
    std::string_view part = path.substr(start, stop - start);
    if (utf8_to_program_text(part, component)) {
      result += component;
    } else {
      result += part;
    }
    if (slash == std::string_view::npos) break;
    result += '/';
    start = slash + 1;
  }
  return result;
}

size_t sjis_cut_length(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t i = 0;
  while (i < limit) {
    size_t width = sjis_char_length(text, i);
    if (i + width > limit) break;
    i += width;
  }
  return i;
}

std::string present_host_name(std::string_view host_name) {
  std::string name;
  if (!utf8_to_program_text(host_name, name)) return dos_upper_name(name_to_program_text(host_name));
  sjis_upper_case(name);
  return name;
}

std::string present_entry_name(std::string_view name) {
  // Already program text: a reader converts what it knows to be UTF-8 (a
  // flagged ZIP name, Joliet); the Shift_JIS of FAT and LHA names is not
  // taken for UTF-8 by chance.
  std::string presented(name);
  sjis_upper_case(presented);
  return presented;
}

}  // namespace kavro::platform
