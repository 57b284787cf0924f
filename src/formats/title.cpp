#include "formats/title.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/sjis.h"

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

// What a title read ran into.
enum class End { kCut, kNul, kDataEnd, kUnterminated };

// The raw bytes of a title that ends at an end byte: UTF-8 may take three
// bytes where Shift_JIS takes two.
constexpr size_t kRawTitleSize = 3 * kFieldChars + 1;

// Reads from the position up to a NUL or a byte of the cut set, keeping
// what `raw` holds (`size` bytes with the NUL).
End read_to_end(ByteSource& source, const uint8_t* cut_set, char* raw, size_t size) {
  const char* cut = reinterpret_cast<const char*>(cut_set);
  size_t kept = 0;
  End end = End::kUnterminated;
  for (size_t n = 0; n < kTitleScanBytes; ++n) {
    int c = source.next_byte();
    if (c < 0) {
      end = End::kDataEnd;
      break;
    }
    if (c == 0 || std::strchr(cut, c) != nullptr) {
      end = c == 0 ? End::kNul : End::kCut;
      break;
    }
    if (kept + 1 < size) raw[kept++] = static_cast<char>(c);
  }
  raw[kept] = '\0';
  return end;
}

// The bytes of `mark` stand at the place (the row's sign of a UTF-8 title).
bool marked_utf8(ByteSource& source, const FormatEntry& row) {
  uint32_t at;
  if (row.utf8_mark == nullptr || !locate(source, row.utf8_mark_at, at)) return false;
  source.seek_to(at);
  for (const char* m = row.utf8_mark; *m != '\0'; ++m) {
    if (source.next_byte() != static_cast<uint8_t>(*m)) return false;
  }
  return true;
}

// UTF-8 as Shift_JIS, one character at a time, so that one character CP932
// cannot write (or a byte that is no UTF-8) costs only itself, a "?"; a
// character cut off by the end of what was read goes, and so does a BOM.
std::string utf8_title_to_sjis(std::string_view utf8) {
  std::string sjis;
  std::string piece;
  for (size_t i = 0; i < utf8.size();) {
    uint8_t b = static_cast<uint8_t>(utf8[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 0x06 ? 2 : (b >> 4) == 0x0E ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (i + n > utf8.size()) break;
    std::string_view character = utf8.substr(i, n);
    i += n;
    if (character == "\xEF\xBB\xBF") continue;
    sjis += platform::utf8_to_sjis(character, piece) ? piece : std::string("?");
  }
  return sjis;
}

// The title as the listing takes it: Shift_JIS, at most the row's length,
// never cutting a double-byte character in two.
void settle_raw_title(ByteSource& source, const FormatEntry& row, const char* raw, char* title) {
  std::string converted;
  std::string_view text = raw;
  if (marked_utf8(source, row)) {
    converted = utf8_title_to_sjis(text);
    text = converted;
  }
  size_t limit = row.title_length < kFieldChars ? row.title_length : kFieldChars;
  size_t n = platform::sjis_cut_length(text, limit);
  std::memcpy(title, text.data(), n);
  title[n] = '\0';
}

// A title at a place the row names or the file stores, ended by a byte of
// the cut set or a NUL; a row that needs its title (MDX) wants a byte of
// the cut set.
int title_at_place(ByteSource& source, uint32_t at, const uint8_t* cut_set, const FormatEntry& row,
                   char* title) {
  char raw[kRawTitleSize];
  source.seek_to(at);
  End end = read_to_end(source, cut_set, raw, sizeof raw);
  if (end != End::kCut && (end != End::kNul || row.needs_title)) return kTitleMissing;
  settle_raw_title(source, row, raw, title);
  return kTitleFound;
}

bool is_line_end(int c) { return c == '\r' || c == '\n'; }

uint8_t ascii_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// How a key is looked for: as the row says, and always to its end.
struct KeySearch {
  const uint8_t* key;
  size_t length;
  bool any_case;
  bool line_start;  // only a key that begins a line counts, and the last one stands
};

bool key_at(const KeySearch& search, const uint8_t* bytes, int before) {
  if (search.line_start && !is_line_end(before)) return false;
  if (!search.any_case) return std::memcmp(bytes, search.key, search.length) == 0;
  for (size_t k = 0; k < search.length; ++k) {
    if (ascii_upper(bytes[k]) != ascii_upper(search.key[k])) return false;
  }
  return true;
}

// The first byte at or after `from` that may begin the key, or `n`.
size_t next_candidate(const KeySearch& search, const uint8_t* bytes, size_t from, size_t n) {
  uint8_t first = search.key[0];
  if (!search.any_case || ascii_upper(first) < 'A' || ascii_upper(first) > 'Z') {
    const void* hit = std::memchr(bytes + from, first, n - from);
    return hit == nullptr ? n : static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes);
  }
  while (from < n && ascii_upper(bytes[from]) != ascii_upper(first)) ++from;
  return from;
}

// Where a search stands: the byte before the position, and the offset
// behind the key found last (-1 while none is).
struct KeyProgress {
  int before = '\n';  // the search starts at a line's start
  int64_t found = -1;
};

// One byte read on its own, where the source shows no bytes at hand or a
// candidate runs past those it shows: the key's bytes are read one by one
// and the source stepped back behind the candidate's first byte.
bool key_step(ByteSource& source, const KeySearch& search, KeyProgress& progress) {
  int c = source.next_byte();
  if (c < 0) return false;
  uint32_t at = source.tell() - 1;
  int before = progress.before;
  progress.before = c;
  uint8_t held[kPatternSize];
  held[0] = static_cast<uint8_t>(c);
  if (next_candidate(search, held, 0, 1) != 0) return true;
  size_t got = 1;
  for (int d; got < search.length && (d = source.next_byte()) >= 0;) held[got++] = static_cast<uint8_t>(d);
  if (got == search.length && key_at(search, held, before)) progress.found = int64_t{at} + search.length;
  source.seek_to(at + 1);
  return true;
}

// Tests the candidates that lie wholly among the bytes at hand and passes
// them; false when the search must go on byte by byte (no bytes at hand, or
// a candidate runs past them).
bool key_block(ByteSource& source, const KeySearch& search, KeyProgress& progress) {
  const uint8_t* bytes;
  size_t n = source.view(bytes);
  if (n == 0) return false;
  uint32_t base = source.tell();
  for (size_t j = 0;;) {
    size_t q = next_candidate(search, bytes, j, n);
    if (q == n) {
      progress.before = bytes[n - 1];
      source.skip(n);
      return true;
    }
    int before = q > 0 ? bytes[q - 1] : progress.before;
    if (n - q < search.length) {
      progress.before = before;
      source.skip(q);
      return false;
    }
    if (key_at(search, bytes + q, before)) {
      progress.found = int64_t{base} + static_cast<int64_t>(q + search.length);
      if (!search.line_start) {
        source.skip(q + search.length);
        return true;
      }
    }
    j = q + 1;
  }
}

// Searches from the position for the row's key ("#title ", "title=") and
// returns the offset behind the first, or with PMD's rule behind the last
// one that begins a line in any case; -1 when there is none. The bytes at
// hand are searched as a block, so that a file of holes costs what its
// reading costs.
int64_t find_key(ByteSource& source, const FormatEntry& row) {
  KeySearch search{row.pattern, strnlen(reinterpret_cast<const char*>(row.pattern), kPatternSize),
                   row.key_match == KeyMatch::kLastAtLineStart, row.key_match == KeyMatch::kLastAtLineStart};
  if (search.length == 0) return -1;
  KeyProgress progress;
  for (;;) {
    if (!search.line_start && progress.found >= 0) return progress.found;
    if (key_block(source, search, progress)) continue;
    if (!search.line_start && progress.found >= 0) return progress.found;
    if (!key_step(source, search, progress)) return progress.found;
  }
}

const uint8_t kLineEnds[] = {'\r', '\n', 0};

int field_title(ByteSource& source, char* title, const FormatEntry& row, char* detail) {
  if (is_fixed_offset_row(row)) {
    read_row_field(source, title, row, RowField::kTitle);
  } else {
    read_pattern_title(source, title, row, detail);
  }
  return kTitleFound;
}

int place_title(ByteSource& source, char* title, const FormatEntry& row, char*) {
  uint32_t at;
  if (!locate(source, row.title_at, at)) return kTitleMissing;
  return title_at_place(source, at, row.pattern, row, title);
}

// The text behind a key ("#title ", "title="), blanks passed over, to the
// end of its line; a line that the data end closes is whole.
int tagged_line_title(ByteSource& source, char* title, const FormatEntry& row, char*) {
  uint32_t at;
  if (!locate(source, row.title_at, at)) return kTitleMissing;
  source.seek_to(at);
  int64_t behind = find_key(source, row);
  if (behind < 0) return kTitleMissing;
  source.seek_to(static_cast<uint32_t>(behind));
  int c = source.next_byte();
  for (size_t n = 0; (c == ' ' || c == '\t') && n < kTitleScanBytes; ++n) c = source.next_byte();
  if (c < 0 || is_line_end(c) || c == 0) return kTitleFound;  // an empty value
  char raw[kRawTitleSize];
  raw[0] = static_cast<char>(c);
  if (read_to_end(source, kLineEnds, raw + 1, sizeof raw - 1) == End::kUnterminated) return kTitleMissing;
  settle_raw_title(source, row, raw, title);
  return kTitleFound;
}

// PMD's pointers count from offset 1. The word at 19h points at the voice
// data; just before it stand the memo table's pointer, a layout byte
// (40h..4Fh) and FEh. The memo table's words point at the file names the
// data uses (as many as the layout byte says), then at the title.
constexpr uint32_t kPmdVoicePointer = 0x19;
constexpr int32_t kPmdBase = 1;
constexpr int kPmdVoiceMark = 0xFE;

int byte_at(ByteSource& source, uint32_t at) {
  source.seek_to(at);
  return source.next_byte();
}

int pmd_memo_title(ByteSource& source, char* title, const FormatEntry& row, char*) {
  uint32_t voice;
  if (!locate(source, {2, kPmdVoicePointer, 0}, voice) || voice < 3) return kTitleMissing;
  int layout = byte_at(source, voice - 1);
  if (byte_at(source, voice) != kPmdVoiceMark || layout < 0x40 || layout > 0x4F) return kTitleMissing;
  uint32_t memo;
  if (!locate(source, {2, voice - 3, kPmdBase}, memo)) return kTitleMissing;
  uint32_t files = 1 + (layout >= 0x42 ? 1 : 0) + (layout >= 0x48 ? 1 : 0);
  uint32_t text;
  if (memo > UINT32_MAX - 2 * files || !locate(source, {2, memo + 2 * files, kPmdBase}, text)) {
    return kTitleMissing;
  }
  return title_at_place(source, text, reinterpret_cast<const uint8_t*>(""), row, title);
}

using TitleReader = int (*)(ByteSource& source, char* title, const FormatEntry& row, char* detail);

// Indexed by TitleRule.
constexpr TitleReader title_readers[] = {field_title, place_title, tagged_line_title, pmd_memo_title};
static_assert(std::size(title_readers) == static_cast<size_t>(TitleRule::kPmdMemo) + 1);

// The row's own detail, with a comma behind it; one that shows a byte the
// file does not have is left out.
void append_row_detail(ByteSource& source, const FormatEntry& row, char* detail) {
  if (row.detail_text == nullptr) return;
  int value = 0;
  if (std::strchr(row.detail_text, '%') != nullptr) {
    uint32_t at;
    value = locate(source, row.detail_at, at) ? byte_at(source, at) : -1;
    if (value < 0) return;
  }
  size_t used = std::strlen(detail);
  int n = std::snprintf(detail + used, kFieldSize - used, row.detail_text, value);
  if (n >= 0 && used + static_cast<size_t>(n) + 1 < kFieldSize) std::strcat(detail, ",");
}

// How far a candidate at `bytes` (with the whole pattern's length of bytes
// behind it) gets: the position of the byte that fails it, as the search
// and the range test of the match meet them, or the pattern's length.
size_t failing_position(const PatternPlan& plan, const uint8_t* bytes) {
  for (size_t k = 0; k < plan.length; ++k) {
    if (plan.bytes[k] != kWildcard && plan.bytes[k] != bytes[k]) return k;
  }
  for (size_t w = 0; w < plan.tested_count; ++w) {
    uint8_t c = bytes[plan.tested_position[w]];
    if (c < plan.low[w] || c > plan.high[w]) return plan.tested_position[w];
  }
  return plan.length;
}

// Where a candidate made of the pattern's first byte alone fails (the FF FF
// of a run of FFh fails the type byte's range), or the pattern's length.
size_t self_failing_position(const PatternPlan& plan) {
  uint8_t run[kPatternSize + 1];
  std::memset(run, plan.bytes[0], sizeof run);
  return failing_position(plan, run);
}

// The end of the run of `b` that begins at `at`, within n bytes.
size_t run_end(const uint8_t* bytes, size_t at, size_t n, uint8_t b) {
  uint64_t all;
  std::memset(&all, b, sizeof all);
  for (uint64_t word; at + sizeof word <= n; at += sizeof word) {
    std::memcpy(&word, bytes + at, sizeof word);
    if (word != all) break;
  }
  while (at < n && bytes[at] == b) ++at;
  return at;
}

enum class Block { kPassed, kMatched, kByBytes };

// The search of find_pattern and the test of verify_match over the bytes
// at hand at once: a candidate that fails at a byte resumes behind that
// byte, as they do. kMatched leaves the source behind the match, its title
// length byte kept; kByBytes leaves the rest to them, at a candidate that
// runs past the bytes at hand or where there are none (or the pattern
// begins with a wildcard).
Block match_in_block(ByteSource& source, const PatternPlan& plan, uint8_t& length_byte) {
  const uint8_t* bytes;
  size_t n = plan.length == 0 || plan.bytes[0] == kWildcard ? 0 : source.view(bytes);
  if (n == 0) return Block::kByBytes;
  // A candidate wholly inside a run of the first byte fails where one made
  // of that byte alone fails, and the next one starts behind that place:
  // a run is passed at once (a file of FFh is searched at the speed of
  // reading it).
  const size_t self_fail = self_failing_position(plan);
  for (size_t j = 0;;) {
    // Candidates close together are taken without a call.
    const void* hit = bytes[j] == plan.bytes[0] ? bytes + j : std::memchr(bytes + j, plan.bytes[0], n - j);
    if (hit == nullptr) {
      source.skip(n);
      return Block::kPassed;
    }
    size_t q = static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes);
    if (self_fail < plan.length) {
      // The candidates at q, q + step, ... that lie wholly inside the run.
      size_t end = run_end(bytes, q, n, plan.bytes[0]);
      size_t step = self_fail + 1;
      if (end - q >= plan.length) q += ((end - q - plan.length) / step + 1) * step;
      if (q >= n) {
        source.skip(n);
        return Block::kPassed;
      }
      if (bytes[q] != plan.bytes[0]) {
        j = q;
        continue;
      }
    }
    if (n - q < plan.length) {
      source.skip(q);
      return Block::kByBytes;
    }
    size_t k = failing_position(plan, bytes + q);
    if (k == plan.length) {
      if (plan.length_position >= 0) length_byte = bytes[q + static_cast<size_t>(plan.length_position)];
      source.skip(q + plan.length);
      return Block::kMatched;
    }
    j = q + k + 1;
    if (j >= n) {
      source.skip(n);
      return Block::kPassed;
    }
  }
}

}  // namespace

int read_row_title(ByteSource& source, char* title, const FormatEntry& row, char* detail) {
  title[0] = '\0';
  detail[0] = '\0';
  size_t rule = static_cast<size_t>(row.title_rule);
  TitleReader reader = rule < std::size(title_readers) ? title_readers[rule] : field_title;
  int found = reader(source, title, row, detail);
  if (found != kTitleFound) title[0] = '\0';
  append_row_detail(source, row, detail);
  return found;
}

bool locate(ByteSource& source, const Place& place, uint32_t& at) {
  int64_t base = place.offset;
  if (place.pointer_bytes != 0) {
    source.seek_to(place.offset);
    base = 0;
    for (uint8_t i = 0; i < place.pointer_bytes && i < 4; ++i) {
      int c = source.next_byte();
      if (c < 0) return false;
      base |= static_cast<int64_t>(c) << (8 * i);
    }
    if (base == 0) return false;
  }
  int64_t sum = base + place.addend;
  if (sum < 0 || sum > static_cast<int64_t>(UINT32_MAX)) return false;
  at = static_cast<uint32_t>(sum);
  return true;
}

int read_row_field(ByteSource& source, char* text, const FormatEntry& row, RowField which) {
  bool title = which == RowField::kTitle;
  uint32_t offset = title ? row.title_offset : row.magic_offset;
  size_t length = title ? row.title_length : row.magic_length;
  if (length > kFieldChars) length = kFieldChars;
  if (title) text[0] = '\0';
  if (!title && row.magic_at.pointer_bytes != 0 && !locate(source, row.magic_at, offset)) return kFieldEnded;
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
    uint8_t length_byte = 0;
    Block block = match_in_block(source, plan, length_byte);
    if (block == Block::kPassed) continue;
    if (block == Block::kMatched) {
      read_title_text(source, title, length_byte);
      break;
    }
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
