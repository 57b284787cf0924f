/*
 * Checks how titles, magics and details are read from music files, over files built in memory. The
 * tests go from the single steps (a fixed field, a pattern search, a stored pointer) up to
 * read_row_title, which applies the rule of a format table row. Cases are tables of input and
 * expected text, and the searches are repeated with several view sizes, because reading byte by
 * byte and reading in blocks must give the same answer. Rows come from format_table, by index or
 * through row_of.
 */
#include "formats/title.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/memory_byte_source.h"
#include "support/music_files.h"
#include "support/sjis.h"

namespace kavro::formats {
namespace {

using test::MemoryByteSource;
using namespace std::string_literals;

// These are positions in format_table, so a row inserted in front of them shifts them and the
// tests would then read by the wrong rule.
constexpr int kRcpRow = 1;
constexpr int kBallade1Row = 3;
constexpr int kMm3Row = 9;
constexpr int kMidiRow = 11;
constexpr int kSpareRow = 14;

// A Standard MIDI File: header of the given format, one track.
std::string midi(int format, const std::string& track) {
  // The s suffix keeps the zero bytes, at which a plain literal would end. The format is the tenth
  // byte of the file, and the header is 14 bytes long.
  std::string header = "MThd\0\0\0\x06\0"s + static_cast<char>(format) + "\0\x01\x01\xE0"s;
  uint32_t n = static_cast<uint32_t>(track.size());
  // The length is stored high byte first: a track of 300 bytes gives 00 00 01 2C.
  std::string length = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                        static_cast<char>(n >> 8), static_cast<char>(n)};
  return header + "MTrk" + length + track;
}

struct FieldCase {
  const char* what;
  int row;
  RowField field;
  std::string data;
  std::string text_before;
  std::string text_after;
  int result;
};

TEST(ReadRowField, Cases) {
  // 23 characters and two zero bytes, so the title field begins at offset 25. The cases show it to
  // be 34 bytes wide: of 34 carriage returns and an x, the x is not read.
  const std::string ballade = "BALLADE SONG Ver. 1.00 \0\0"s;
  // 12 + 20 = 32 bytes, the offset at which this row's title begins. Its field is 64 bytes wide:
  // the 5 bytes of "AB\rCD" and 59 spaces fill it, and "tail" stays outside.
  const std::string rcm = "RCM-PC98V2.0" + std::string(20, '\0');
  // The result is 0 when the field was there in full and 1 when the data ended first. Bytes that
  // could be read are kept in both cases, but the cut at a carriage return or 1Ah is made only in
  // a full field. With nothing to read the two fields differ: a magic leaves the old text
  // standing, while a title becomes empty.
  const FieldCase cases[] = {
      {"magic read", kBallade1Row, RowField::kMagic, ballade + "T", "old", "BALLADE SONG Ver. 1.00 ", 0},
      {"magic at offset 8", kMm3Row, RowField::kMagic, "12345678MicroMusicianXYZ", "", "MicroMusician", 0},
      {"magic cut short keeps its bytes", kMidiRow, RowField::kMagic, "MT", "old text", "MT", 1},
      {"empty file leaves the text", kMidiRow, RowField::kMagic, "", "old", "old", 1},
      {"empty magic leaves the text", kSpareRow, RowField::kMagic, "MThd", "MThd", "MThd", 0},
      {"title cut at a carriage return", kBallade1Row, RowField::kTitle,
       ballade + "ABC\rDEF" + std::string(30, 'x'), "", "ABC", 0},
      {"title cut at 1Ah", kBallade1Row, RowField::kTitle,
       ballade + "Ballade two\x1Amore" + std::string(30, 'x'), "", "Ballade two", 0},
      {"leading cut characters stay", kBallade1Row, RowField::kTitle,
       ballade + "\rABC\x1A" + "more" + std::string(30, 'x'), "", "\rABC", 0},
      {"only cut characters: unchanged", kBallade1Row, RowField::kTitle,
       ballade + std::string(34, '\r') + "x", "", std::string(34, '\r'), 0},
      {"title cut short by the end is not cut", kBallade1Row, RowField::kTitle,
       ballade + "AB\rC", "", "AB\rC", 1},
      {"title wholly beyond the end is empty", kRcpRow, RowField::kTitle, rcm.substr(0, 12),
       "RCM-PC98V2.0", "", 1},
      {"40 bytes give 8 title bytes", kRcpRow, RowField::kTitle, rcm + "ABCDEFGH", "RCM-PC98V2.0",
       "ABCDEFGH", 1},
      {"no cut set: a carriage return stays", kRcpRow, RowField::kTitle,
       rcm + "AB\rCD" + std::string(59, ' ') + "tail", "", "AB\rCD" + std::string(59, ' '), 0},
      {"a zero byte ends the text", kRcpRow, RowField::kTitle, rcm + "AB\0CD"s + std::string(80, ' '),
       "", "AB", 0},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryByteSource source(c.data);
    char text[kFieldSize];
    // The fill shows a missing terminator: without its own zero byte the result would run on into
    // the z's. The old text is then copied with its zero byte, so the cases that leave it
    // unchanged still compare a proper string.
    std::memset(text, 'z', sizeof text);
    std::memcpy(text, c.text_before.c_str(), c.text_before.size() + 1);
    EXPECT_EQ(read_row_field(source, text, format_table[c.row], c.field), c.result);
    EXPECT_EQ(std::string(text), c.text_after);
  }
}

// start is the offset of the match, or -1 for none; position_after is the offset right behind it.
// "AB" in "xxABx" gives 2 and 4.
struct SearchCase {
  const char* what;
  std::string data;
  std::string pattern;
  int64_t start;
  uint32_t position_after;  // checked when a match is found
};

// 0: no bytes at hand, every byte through next_byte.
constexpr size_t kViewSizes[] = {0, 1, 2, 3, 4096};

TEST(FindPattern, Cases) {
  // A byte that breaks a candidate is used up. In "AAB" the second A fails as the B of the first
  // candidate and does not start one of its own, so "AB" is not found. In "AxAB" it is the x that
  // is used up, and the A behind it starts the match at 2.
  const SearchCase cases[] = {
      {"plain match", "xxABx", "AB", 2, 4},
      {"wildcard matches any byte", "ABC", "A?C", 0, 3},
      {"the failing byte is not tried again", "AAB", "AB", -1, 0},
      {"a later start after a failure", "AxAB", "AB", 2, 4},
      {"data ends inside a match", "xA", "AB", -1, 0},
      {"no data", "", "AB", -1, 0},
      {"match at the last byte", "xxxA", "A", 3, 4},
  };
  // Byte by byte, and over sources that show their bytes a few at a time.
  for (size_t view_size : kViewSizes) {
    for (const SearchCase& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(view_size);
      MemoryByteSource source(c.data);
      source.view_size = view_size;
      EXPECT_EQ(find_pattern(source, reinterpret_cast<const uint8_t*>(c.pattern.c_str())), c.start);
      if (c.start >= 0) {
        EXPECT_EQ(source.tell(), c.position_after);
      }
    }
  }
}

TEST(FindPattern, SearchesFromTheCurrentPosition) {
  MemoryByteSource source("ABxxAB");
  // The search begins at the B, so the match at 0 is out of reach. The 4 it returns counts from
  // the start of the data, not from position 1.
  source.seek_to(1);
  EXPECT_EQ(find_pattern(source, reinterpret_cast<const uint8_t*>("AB")), 4);
  EXPECT_EQ(find_pattern(source, reinterpret_cast<const uint8_t*>("")), -1);
}

struct PatternCase {
  const char* what;
  std::string data;
  std::string title;
  std::string detail;
};

TEST(ReadPatternTitle, Cases) {
  // A delta time of 0 and the event FF 51 03 with three data bytes. Its type byte 51h lies above
  // the 0Fh that the row allows, so it is no text.
  const std::string tempo = "\0\xFF\x51\x03\x07\xA1\x20"s;
  // A match is FF, a type byte in range and a length byte, and the title is that many bytes behind
  // it, at most 80: C8h asks for 200 and gets 80. A length of 0 is a match too, so the event
  // behind it is not looked at. In FF FF 03 02 the second FF fails as a type and is used up, which
  // leaves no FF to start from. The detail comes from the header alone: -1 when the tenth byte is
  // absent, and 255, not -1, for FFh.
  const PatternCase cases[] = {
      {"first text event", midi(1, "\0\xFF\x03\x05" "ABCDE\0\xFF\x2F\0"s), "ABCDE", "Format 1,"},
      {"tempo event passed over", midi(0, tempo + "\0\xFF\x01\x04WXYZ"s), "WXYZ", "Format 0,"},
      {"a failing type byte hides the event behind it",
       midi(1, "\xFF\xFF\x03\x02" "AB"s), "", "Format 1,"},
      {"type byte above 0Fh", midi(2, "\xFF\x10\x03" "ABC"s), "", "Format 2,"},
      {"no text event", midi(1, tempo + "\0\xFF\x2F\0"s), "", "Format 1,"},
      {"text cut short by the end", midi(1, "\0\xFF\x03\x05" "AB"s), "AB", "Format 1,"},
      {"empty text", midi(1, "\0\xFF\x01\x00\xFF\x03\x01Z"s), "", "Format 1,"},
      {"a text longer than 80 bytes", midi(1, "\0\xFF\x01\xC8"s + std::string(200, 'T')),
       std::string(80, 'T'), "Format 1,"},
      {"the title is not cut", midi(1, "\0\xFF\x03\x04" "A?\rB"s), "A?\rB", "Format 1,"},
      {"fewer than ten bytes", "MThd\0\0"s, "", "Format -1,"},
      {"a lone FF at the end", midi(1, "\0\xFF"s), "", "Format 1,"},
      {"format byte 255", "MThd\0\0\0\x06\0\xFF"s, "", "Format 255,"},
  };
  for (size_t view_size : kViewSizes) {
    for (const PatternCase& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(view_size);
      MemoryByteSource source(c.data);
      source.view_size = view_size;
      // Both buffers hold an old text, since the function has to replace it even when no event is
      // found.
      char title[kFieldSize] = "stale";
      char detail[kFieldSize] = "stale";
      EXPECT_EQ(read_pattern_title(source, title, format_table[kMidiRow], detail), 0);
      EXPECT_EQ(std::string(title), c.title);
      EXPECT_EQ(std::string(detail), c.detail);
    }
  }
}

TEST(ReadPatternTitle, SearchResumesBehindTheFailingByte) {
  // The candidate FF 51 FF fails its range test at 51h; the search resumes
  // right behind that byte, so the FF that the candidate took as its length
  // byte starts the match that holds.
  std::string data = midi(1, "\xFF\x51\xFF\x03\x01Q"s);
  MemoryByteSource source(data);
  char title[kFieldSize];
  char detail[kFieldSize];
  read_pattern_title(source, title, format_table[kMidiRow], detail);
  EXPECT_STREQ(title, "Q");
}

TEST(ReadPatternTitle, RangeOfTheLengthWildcardIsTested) {
  // A row whose length byte must lie in 01..04: a longer text is passed
  // over and the next event is taken.
  FormatEntry row = format_table[kMidiRow];
  // The new bounds go into a local row, the lower one at index 5 and the upper one at index 6. FF
  // 01 05 then fails because 5 is above 4, the search passes over "LONG!", and FF 01 02 gives the
  // two bytes "OK".
  row.pattern[5] = 0x01;
  row.pattern[6] = 0x04;
  std::string data = midi(1, "\xFF\x01\x05" "LONG!\xFF\x01\x02OK"s);
  MemoryByteSource source(data);
  char title[kFieldSize];
  char detail[kFieldSize];
  read_pattern_title(source, title, row, detail);
  EXPECT_STREQ(title, "OK");
}

TEST(Locate, FixedOffsetsAndStoredPointers) {
  // A place is the width of the stored pointer, its offset and an addend; width 0 makes the offset
  // itself the answer. Pointers are stored low byte first: 04 00 at offset 0 is 4, and the four
  // bytes at offset 2 are 10h, with addend 1 giving 11h. That lies beyond these ten bytes and
  // still counts as found, so the target is not checked against the size. A stored 0 means none
  // whatever the addend, and 4 - 5 and FFFFFFFFh + 1 are refused instead of wrapping round.
  const std::string data = "\x04\x00\x10\x00\x00\x00\xFF\xFF\xFF\xFF"s;
  struct Case {
    const char* what;
    Place place;
    bool found;
    uint32_t at;
  } cases[] = {
      {"a fixed offset", {0, 7, 0}, true, 7},
      {"a fixed offset beyond the data", {0, 900, 3}, true, 903},
      {"16-bit pointer", {2, 0, 0}, true, 4},
      {"16-bit pointer plus addend", {2, 0, 4}, true, 8},
      {"32-bit pointer", {4, 2, 1}, true, 0x11},
      {"a pointer of 0: none", {2, 4, 5}, false, 0},
      {"a pointer beyond the data", {2, 9, 0}, false, 0},
      {"a pointer cut by the end", {4, 8, 0}, false, 0},
      {"below 0", {2, 0, -5}, false, 0},
      {"beyond 32 bits", {4, 6, 1}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryByteSource source(data);
    // The value is compared only for places that are found; what a miss leaves in it is not part
    // of the test.
    uint32_t at = 12345;
    EXPECT_EQ(locate(source, c.place, at), c.found);
    if (c.found) {
      EXPECT_EQ(at, c.at);
    }
  }
}

// The first row of that extension (and version text or magic, when given).
const FormatEntry& row_of(const char* extension, const char* key = nullptr) {
  for (const FormatEntry& row : format_table) {
    // Several rows can share an extension, such as the .MUB rows for "MUB8" and "muPb", and the
    // key picks between them. The magic is compared by its stored length, so zero bytes in it
    // count.
    if (std::strcmp(row.extension, extension) == 0 &&
        (key == nullptr || std::strcmp(row.version_text, key) == 0 ||
         std::string(row.magic_text, row.magic_length) == key)) {
      return row;
    }
  }
  // The failure is recorded, and row 0 is returned so that the caller still has a valid reference
  // to go on with.
  ADD_FAILURE() << "no row " << extension;
  return format_table[0];
}

TEST(ReadRowField, MagicBehindAPointer) {
  char text[kFieldSize] = "";
  MemoryByteSource fmp(test::fmp("T\0"s));
  EXPECT_EQ(read_row_field(fmp, text, row_of(".OPI"), RowField::kMagic), kFieldRead);
  EXPECT_EQ(std::string(text), "FMC");
  // A pointer beyond the data, a pointer of 0, and a file of one byte, too short for the pointer
  // itself. All three count as data that ended, the same result as for a field cut short.
  for (const std::string& bad : {test::le16(0x4000) + "FMC"s, test::le16(0) + "FMC"s, "\x02"s}) {
    MemoryByteSource source(bad);
    std::strcpy(text, "old");
    EXPECT_EQ(read_row_field(source, text, row_of(".OPI"), RowField::kMagic), kFieldEnded);
  }
}

// The extension and version pick the row through row_of, a null version taking the first row of
// that extension. The title and detail are expected texts even where the result is that no title
// was found.
struct RuleCase {
  const char* what;
  const char* extension;
  const char* version;
  std::string data;
  int result;
  std::string title;
  std::string detail;
};

// Places the word `value` at `at` in a copy of a PMD file.
std::string pmd_with(const test::PmdFile& f, size_t at, uint32_t value) {
  std::string bytes = f.bytes;
  test::put(bytes, at, test::le16(value));
  return bytes;
}

std::vector<RuleCase> pmd_cases() {
  using test::pmd;
  const test::PmdFile f = pmd("PMD Sample 1");
  // This word of the memo table holds the pointer to the title; the cases below overwrite it to
  // lead the chain astray at its last step.
  const size_t title_word = f.memo_table_at + 6;
  std::string no_mark = f.bytes;
  no_mark[f.voice_mark_at] = '\x00';
  std::string short_file = f.bytes.substr(0, f.bytes.size() - 30);
  const std::string long_title = "A" + std::string(80, '\0');
  std::string sjis_81 = "A";
  // One byte and 40 characters of two bytes make 81. A plain cut at 80 would split the last
  // character, so 79 bytes are expected: the A and 39 whole characters.
  for (int i = 0; i < 40; ++i) sjis_81 += test::kSjisKyokumei.substr(0, 2);
  // The chain runs from the voice pointer at 19h through the memo pointer to the title pointer,
  // and a bad value at one step gives an empty title instead of a read elsewhere. The detail
  // depends on the extension (OPN, OPNA or PPZ8) and is filled even when the chain breaks.
  return {
      {"the memo chain", ".M", nullptr, f.bytes, kTitleFound, "PMD Sample 1", "OPN,"},
      {"layout 41h: one file name", ".M", nullptr, pmd("T41", 0x41).bytes, kTitleFound, "T41", "OPN,"},
      {"layout 42h: two file names", ".M", nullptr, pmd("T42", 0x42).bytes, kTitleFound, "T42", "OPN,"},
      {"layout 40h", ".M", nullptr, pmd("T40", 0x40).bytes, kTitleFound, "T40", "OPN,"},
      {"layout 50h", ".M", nullptr, pmd("T50", 0x50).bytes, kTitleMissing, "", "OPN,"},
      {"layout 3Fh", ".M", nullptr, pmd("T3F", 0x3F).bytes, kTitleMissing, "", "OPN,"},
      {"no FEh before the voices", ".M", nullptr, no_mark, kTitleMissing, "", "OPN,"},
      {"voice pointer beyond the file", ".M", nullptr, pmd_with(f, 0x19, 0xFFFF), kTitleMissing, "", "OPN,"},
      {"voice pointer 2", ".M", nullptr, pmd_with(f, 0x19, 2), kTitleMissing, "", "OPN,"},
      {"memo pointer beyond the file", ".M", nullptr, pmd_with(f, f.memo_pointer_at, 0xFFF0), kTitleMissing, "",
       "OPN,"},
      {"memo pointer 0", ".M", nullptr, pmd_with(f, f.memo_pointer_at, 0), kTitleMissing, "", "OPN,"},
      {"title pointer beyond the file", ".M", nullptr, pmd_with(f, title_word, 0xFFF0), kTitleMissing, "", "OPN,"},
      {"title pointer 0", ".M", nullptr, pmd_with(f, title_word, 0), kTitleMissing, "", "OPN,"},
      {"title without its NUL", ".M", nullptr,
       pmd_with(f, title_word, static_cast<uint32_t>(f.bytes.size() - 6)), kTitleMissing, "", "OPN,"},
      {"a file cut before the voices", ".M", nullptr, short_file, kTitleMissing, "", "OPN,"},
      {"header only", ".M2", nullptr, "\x00\x1A\x00"s, kTitleMissing, "", "OPNA,"},
      {"a double-byte character is not cut in two", ".MZ", nullptr, pmd(sjis_81).bytes, kTitleFound,
       sjis_81.substr(0, 79), "PPZ8,"},
  };
}

// The title of a sample of MUCOM88's Windows port: "OPMパート サンプル".
const std::string kOpmSample = "OPM\x83\x70\x81\x5B\x83\x67 \x83\x54\x83\x93\x83\x76\x83\x8B";

std::vector<RuleCase> place_cases() {
  const std::string bom = "\xEF\xBB\xBF";
  std::string utf8_30;
  std::string sjis_30;
  for (int i = 0; i < 30; ++i) {
    utf8_30 += test::kUtf8Kyokumei.substr(0, 3);
    sjis_30 += test::kSjisKyokumei.substr(0, 2);
  }
  // 30 + 11 = 41 characters take 123 bytes in UTF-8 and 82 in Shift_JIS. The 80-byte limit applies
  // after conversion: 40 of these characters remain, while the 30-character title, 90 bytes in
  // UTF-8 but 60 in Shift_JIS, is kept whole.
  std::string utf8_41 = utf8_30 + utf8_30.substr(0, 33);
  std::string sjis_41 = sjis_30 + sjis_30.substr(0, 22);
  std::string mub_music_first = test::mub("MUB8", "#title Tag\r\n");
  test::put(mub_music_first, 0x50, "#title Music\r\n");  // inside the music data
  // The formats differ in how a key is found. In .MUB it matches in its exact case, anywhere in
  // the tags, and the first one stands; in .MML it matches in either case, at the start of a line,
  // and the last one stands. Unlike the MIDI search, a byte that breaks a key may begin the next:
  // "#tit#title Song" gives "Song". An empty S98 value still counts as found, but a missing key
  // does not. Characters CP932 lacks become one "?" each: a four-byte one and a stray FFh give
  // "A?B?C".
  return {
      {"FMP: the first line", ".OPI", nullptr, test::fmp("Title\r\nComposer\r\n\0"s), kTitleFound, "Title",
       "Data version 42h,"},
      {"FMP: one line", ".OVI", nullptr, test::fmp("One\0"s, 0x29), kTitleFound, "One", "Data version 29h,"},
      {"FMP: a text the data end cuts", ".OZI", nullptr, test::le16(2) + "FMC\x69Title"s, kTitleMissing, "",
       "Data version 69h,"},
      {"FMP: nothing behind the magic", ".OPI", nullptr, test::le16(2) + "FMC"s, kTitleMissing, "", ""},
      {"MDX: up to 0D 0A 1A", ".MDX", nullptr, test::mdx("Song"), kTitleFound, "Song", ""},
      {"MDX: 1Ah alone ends it", ".MDX", nullptr, "Song\x1A"s, kTitleFound, "Song", ""},
      {"MDX: a NUL first", ".MDX", nullptr, "So\0ng\r\n\x1A"s, kTitleMissing, "", ""},
      {"MDX: no end", ".MDX", nullptr, std::string(1500, 'x') + "\r\n\x1A", kTitleMissing, "", ""},
      {"MDX: a long title keeps 80 bytes", ".MDX", nullptr, test::mdx(std::string(100, 'L')), kTitleFound,
       std::string(80, 'L'), ""},
      {"S98 v1: NUL-terminated", ".S98", "1", test::s98('1', "Title\0"s), kTitleFound, "Title", ""},
      {"S98 v2: no tag", ".S98", "2", test::s98('2', ""), kTitleMissing, "", ""},
      {"S98 v0: tag beyond the file", ".S98", "0", "S980"s + std::string(12, '\0') + test::le32(0x10000),
       kTitleMissing, "", ""},
      {"S98 v1: no NUL", ".S98", "1", test::s98('1', "Title"), kTitleMissing, "", ""},
      {"S98 v3: UTF-8 with a BOM", ".S98", "3",
       test::s98('3', "[S98]" + bom + "artist=A\ntitle=" + test::kUtf8Kyokumei + "\n\0"s), kTitleFound,
       test::kSjisKyokumei, ""},
      {"S98 v3: Shift_JIS", ".S98", "3", test::s98('3', "[S98]title=" + test::kSjisKyokumei + "\n\0"s),
       kTitleFound, test::kSjisKyokumei, ""},
      {"S98 v3: what CP932 cannot write", ".S98", "3",
       test::s98('3', "[S98]" + bom + "title=A\xF0\x9F\x98\x80" "B\xFF" "C\n"), kTitleFound, "A?B?C", ""},
      {"S98 v3: UTF-8 longer than 80 bytes", ".S98", "3", test::s98('3', "[S98]" + bom + "title=" + utf8_30 + "\n"),
       kTitleFound, sjis_30, ""},
      {"S98 v3: cut at 80 bytes of Shift_JIS", ".S98", "3",
       test::s98('3', "[S98]" + bom + "title=" + utf8_41 + "\n"), kTitleFound, sjis_41.substr(0, 80), ""},
      {"S98 v3: the data end closes the line", ".S98", "3", test::s98('3', "[S98]title=End"), kTitleFound, "End",
       ""},
      {"S98 v3: blanks before the value", ".S98", "3", test::s98('3', "[S98]title= \tX\n"), kTitleFound, "X", ""},
      {"S98 v3: an empty value", ".S98", "3", test::s98('3', "[S98]title=\nartist=A\n"), kTitleFound, "", ""},
      {"S98 v3: no title key", ".S98", "3", test::s98('3', "[S98]artist=A\n"), kTitleMissing, "", ""},
      {"S98 v3: a line without end", ".S98", "3", test::s98('3', "[S98]title=" + std::string(1100, 'x') + "\n"),
       kTitleMissing, "", ""},
      {"MUB: a partial key hides no key", ".MUB", "MUB8", test::mub("MUB8", "#tit#title Song\r\n"), kTitleFound,
       "Song", ""},
      {"MUB: UTF-8 by its flag", ".MUB", "MUB8", test::mub("MUB8", "#title " + test::kUtf8Kyokumei + "\r\n", true),
       kTitleFound, test::kSjisKyokumei, ""},
      {"MUB: the flag says Shift_JIS", ".MUB", "MUB8", test::mub("MUB8", "#title " + test::kUtf8Kyokumei + "\r\n"),
       kTitleFound, test::kUtf8Kyokumei, ""},
      {"MUB: the search starts at the tags", ".MUB", "MUB8", mub_music_first, kTitleFound, "Tag", ""},
      {"MUB: no tags", ".MUB", "MUB8", test::mub("MUB8", ""), kTitleMissing, "", ""},
      {"muPb: the tags the dword at 12h points at", ".MUB", "muPb",
       test::mupb("#mucom88 1.5\r\n#title " + kOpmSample + "\r\n#composer X\r\n"), kTitleFound, kOpmSample, ""},
      {"muPb: no tags", ".MUB", "muPb", test::mupb(""), kTitleMissing, "", ""},
      {"MML: #Title and a tab", ".MML", nullptr, "#Title\tSong\r\n#Memo\tx\r\n", kTitleFound, "Song", "MML,"},
      {"MML: no #Title", ".MML", nullptr, "#Composer\tSong\r\n", kTitleMissing, "", "MML,"},
      {"MML: #title in lower case", ".MML", nullptr, "#title\tSong\r\n", kTitleFound, "Song", "MML,"},
      {"MML: #TITLE in upper case", ".MML", nullptr, "A c4\r\n#TITLE Song\r\n", kTitleFound, "Song", "MML,"},
      {"MML: the last one stands", ".MML", nullptr, "#Title\tOne\r\n#Memo\tx\r\n#TITLE\tTwo\r\nA c4\r\n",
       kTitleFound, "Two", "MML,"},
      {"MML: a line that LF alone begins", ".MML", nullptr, "A c4\n#tItLe X\nB\n", kTitleFound, "X", "MML,"},
      {"MML: a tag inside a line is none", ".MML", nullptr, "; #Title\tX\r\nA #title Y\r\n", kTitleMissing, "",
       "MML,"},
      {"MML: one inside a line does not override", ".MML", nullptr, "#Title\tOne\r\n; #Title Two\r\n", kTitleFound,
       "One", "MML,"},
      {"MML: the data end closes the last line", ".MML", nullptr, "#Title\tOne\r\n#title End", kTitleFound, "End",
       "MML,"},
      {"MUB: the key in its own case only", ".MUB", "MUB8", test::mub("MUB8", "#TITLE Upper\r\n#title Lower\r\n"),
       kTitleFound, "Lower", ""},
      {"MUB: the first key stands", ".MUB", "MUB8", test::mub("MUB8", "x#title One\r\n#title Two\r\n"),
       kTitleFound, "One", ""},
  };
}

// The searches over the bytes at hand find what the byte-by-byte searches
// find, on data dense with near matches and with blocks of every size.
TEST(TitleSearches, BlocksFindWhatBytesFind) {
  // The bytes that the searches look for: FFh with types inside and just above the range, line
  // ends, and the letters of "#title" in mixed case. Drawing from so few makes broken candidates
  // frequent.
  const char alphabet[] = {'\xFF', '\x01', '\x03', '\x10', 'A', '\r', '\n', '#', 't', 'T', 'i', 'l', 'e', ' '};
  uint32_t seed = 12345;
  auto next = [&seed] {
    // The seed is fixed, so a failing round comes back in the next run. The product wraps at 32
    // bits, and the upper half is used because the low bits of such a generator repeat after few
    // steps.
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 400; ++round) {
    std::string body;
    size_t size = next() % 200;
    for (size_t i = 0; i < size; ++i) {
      body += alphabet[next() % sizeof alphabet];
      // Runs of FFh, which the block search passes at once.
      if (next() % 16 == 0) body += std::string(next() % 40, '\xFF');
    }
    // Rounds 0, 3, 6 and so on end in a whole title line, which random letters would seldom spell
    // out.
    if (round % 3 == 0) body += "#title X\r\n";
    // The same body serves as a MIDI track, as a plain text and as the tags of a .MUB file, so
    // three kinds of search meet the same near matches.
    const std::pair<std::string, const FormatEntry*> inputs[] = {
        {midi(1, body), &format_table[kMidiRow]},
        {body, &row_of(".MML")},
        {test::mub("MUB8", body), &row_of(".MUB", "MUB8")},
    };
    for (const auto& [data, row] : inputs) {
      std::string expected_title;
      std::string expected_detail;
      int expected = 0;
      // Size 0 has to come first: its byte-by-byte result is the expected value for the sizes
      // after it.
      for (size_t view_size : {0, 1, 2, 5, 7, 4096}) {
        SCOPED_TRACE(view_size);
        MemoryByteSource source(data);
        source.view_size = view_size;
        char title[kFieldSize];
        char detail[kFieldSize];
        int result = read_row_title(source, title, *row, detail);
        if (view_size == 0) {
          expected = result;
          expected_title = title;
          expected_detail = detail;
        }
        ASSERT_EQ(result, expected) << round;
        ASSERT_EQ(std::string(title), expected_title) << round;
        ASSERT_EQ(std::string(detail), expected_detail) << round;
      }
    }
  }
}

TEST(ReadRowTitle, EveryRule) {
  std::vector<RuleCase> cases = pmd_cases();
  for (RuleCase& c : place_cases()) cases.push_back(c);
  // Byte by byte, and over sources that show their bytes a few at a time.
  for (size_t view_size : kViewSizes) {
    for (const RuleCase& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(view_size);
      MemoryByteSource source(c.data);
      source.view_size = view_size;
      char title[kFieldSize];
      char detail[kFieldSize];
      // An unterminated fill and an old detail: the reader has to end the title itself and has to
      // clear or replace the detail, also when it finds no title.
      std::memset(title, 'z', sizeof title);
      std::strcpy(detail, "stale");
      EXPECT_EQ(read_row_title(source, title, row_of(c.extension, c.version), detail), c.result);
      EXPECT_EQ(std::string(title), c.title);
      EXPECT_EQ(std::string(detail), c.detail);
    }
  }
}

// The first rows through the same entry point: as before.
TEST(ReadRowTitle, TheFirstRowsAsBefore) {
  char title[kFieldSize];
  char detail[kFieldSize];
  MemoryByteSource midi_source(midi(1, "\0\xFF\x03\x03" "ABC"s));
  EXPECT_EQ(read_row_title(midi_source, title, format_table[kMidiRow], detail), kTitleFound);
  EXPECT_STREQ(title, "ABC");
  EXPECT_STREQ(detail, "Format 1,");
  // The buffers still hold the MIDI texts, so the empty detail below shows that a row without one
  // clears it. The title field is full here, and therefore it is cut at the carriage return.
  MemoryByteSource ballade("BALLADE SONG Ver. 1.00 \0\0Two\rlines"s + std::string(30, 'x'));
  EXPECT_EQ(read_row_title(ballade, title, format_table[kBallade1Row], detail), kTitleFound);
  EXPECT_STREQ(title, "Two");
  EXPECT_STREQ(detail, "");
}

TEST(TitleTexts, ReadableForms) {
  EXPECT_EQ(test::sjis_to_utf8(title_texts[kFormatDetail]), "Format %d,");
}

}  // namespace
}  // namespace kavro::formats
