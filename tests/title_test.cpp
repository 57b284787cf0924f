#include "formats/title.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/memory_byte_source.h"
#include "support/sjis.h"

namespace kavro::formats {
namespace {

using test::MemoryByteSource;
using namespace std::string_literals;

constexpr int kRcpRow = 1;
constexpr int kBallade1Row = 3;
constexpr int kMm3Row = 9;
constexpr int kMidiRow = 11;
constexpr int kSpareRow = 14;

// A Standard MIDI File: header of the given format, one track.
std::string midi(int format, const std::string& track) {
  std::string header = "MThd\0\0\0\x06\0"s + static_cast<char>(format) + "\0\x01\x01\xE0"s;
  uint32_t n = static_cast<uint32_t>(track.size());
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
  const std::string ballade = "BALLADE SONG Ver. 1.00 \0\0"s;
  const std::string rcm = "RCM-PC98V2.0" + std::string(20, '\0');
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
    std::memset(text, 'z', sizeof text);
    std::memcpy(text, c.text_before.c_str(), c.text_before.size() + 1);
    EXPECT_EQ(read_row_field(source, text, format_table[c.row], c.field), c.result);
    EXPECT_EQ(std::string(text), c.text_after);
  }
}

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
  const std::string tempo = "\0\xFF\x51\x03\x07\xA1\x20"s;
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
  row.pattern[5] = 0x01;
  row.pattern[6] = 0x04;
  std::string data = midi(1, "\xFF\x01\x05" "LONG!\xFF\x01\x02OK"s);
  MemoryByteSource source(data);
  char title[kFieldSize];
  char detail[kFieldSize];
  read_pattern_title(source, title, row, detail);
  EXPECT_STREQ(title, "OK");
}

TEST(TitleTexts, ReadableForms) {
  EXPECT_EQ(test::sjis_to_utf8(title_texts[kFormatDetail]), "Format %d,");
}

}  // namespace
}  // namespace kavro::formats
