#include "formats/format_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/sjis.h"

namespace kavro::formats {
namespace {

// The table as the format descriptions give it, written independently of
// the initialiser in the program.
struct ExpectedRow {
  int family;
  const char* extension;
  uint32_t magic_offset;
  uint16_t magic_length;
  const char* magic;
  uint32_t title_offset;
  uint16_t title_length;
  const char* version;
  std::vector<uint8_t> pattern;  // cut set, or pattern bytes and pairs
  std::vector<uint8_t> kinds;
};

const std::vector<uint8_t> kMidiPattern = {0xFF, 0x3F, 0x3F, 0x01, 0x0F, 0x00, 0xFF};
const std::vector<uint8_t> kMidiKinds = {0x00, 0x01, 0x0F};

const ExpectedRow kExpected[kClassicRows] = {
    {0, ".MCP", 0, 2, "M1", 2, 30, "1.0", {}, {0x0F}},
    {0, ".RCP", 0, 12, "RCM-PC98V2.0", 32, 64, "2.0-2.5f", {}, {0x0F}},
    {0, ".R36", 0, 12, "RCM-PC98V2.0", 32, 64, "2.5f", {}, {0x0F}},
    {1, ".SNG", 0, 23, "BALLADE SONG Ver. 1.00 ", 25, 34, "1.00", {0x0D, 0x1A}, {0x0F}},
    {1, ".SNG", 0, 23, "BALLADE SONG Ver. 2.00 ", 25, 34, "2.00", {0x0D, 0x1A}, {0x0F}},
    {1, ".SNG", 0, 23, "BALLADE SONG Ver. 3.00 ", 25, 34, "3.00", {0x0D, 0x1A}, {0x0F}},
    {1, ".SNG", 0, 23, "BALLADE SONG Ver. 4.00 ", 25, 34, "4.00", {0x0D, 0x1A}, {0x0F}},
    {2, ".MMC", 0, 2, "MC", 2, 30, "1.0", {}, {0x0F}},
    {2, ".MM2", 0, 23, "MicroMusicianVer2.00SNG", 24, 40, "2.0", {}, {0x0F}},
    {2, ".MM3", 8, 13, "MicroMusician", 37, 20, "3.0", {}, {0x0F}},
    {3, ".SEQ", 0, 3, "SEQ", 3, 52, "", {}, {0x0F}},
    {4, ".MID", 0, 4, "MThd", 0, 3, "", kMidiPattern, kMidiKinds},
    {4, ".STD", 0, 4, "MThd", 0, 3, "", kMidiPattern, kMidiKinds},
    {5, ".TMD", 0, 4, "MThd", 0, 3, "1.20", kMidiPattern, kMidiKinds},
    {0, "DUMY", 0, 0, "", 0, 0, "", {}, {0x0F}},
    {0, "DUMY", 0, 0, "", 0, 0, "", {}, {0x0F}},
};

TEST(FormatTable, TheFirstSixteenRowsByteForByte) {
  for (int r = 0; r < kClassicRows; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const FormatEntry& row = format_table[r];
    const ExpectedRow& want = kExpected[r];
    EXPECT_EQ(row.family, want.family);
    EXPECT_EQ(std::string(row.extension, kExtensionSize), std::string(want.extension) +
                                                              std::string(kExtensionSize - std::strlen(want.extension), '\0'));
    EXPECT_EQ(row.magic_offset, want.magic_offset);
    EXPECT_EQ(row.magic_length, want.magic_length);
    EXPECT_STREQ(row.magic_text, want.magic);
    EXPECT_EQ(std::strlen(row.magic_text), row.magic_length);  // the invariant
    EXPECT_EQ(row.title_offset, want.title_offset);
    EXPECT_EQ(row.title_length, want.title_length);
    EXPECT_STREQ(row.version_text, want.version);
    std::vector<uint8_t> pattern = want.pattern;
    pattern.resize(kPatternSize, 0);
    EXPECT_EQ(std::vector<uint8_t>(row.pattern, row.pattern + kPatternSize), pattern);
    std::vector<uint8_t> kinds = want.kinds;
    kinds.resize(kKindsSize, 0);
    EXPECT_EQ(std::vector<uint8_t>(row.wildcard_kinds, row.wildcard_kinds + kKindsSize), kinds);
    EXPECT_EQ(is_fixed_offset_row(row), want.kinds[0] == 0x0F);
    EXPECT_LE(row.title_length, 64);
    // What the later rows added leaves these rows as they were.
    EXPECT_EQ(row.name_match, NameMatch::kOccurs);
    EXPECT_EQ(row.magic_match, MagicMatch::kText);
    EXPECT_EQ(row.magic_at.pointer_bytes, 0);
    EXPECT_EQ(row.title_rule, TitleRule::kField);
    EXPECT_FALSE(row.needs_title);
    EXPECT_EQ(row.detail_text, nullptr);
    EXPECT_EQ(row.utf8_mark, nullptr);
  }
}

// The later rows, as the format descriptions give them.
struct ExpectedNewRow {
  int family;
  const char* extension;
  NameMatch name_match;
  Place magic_at;  // a fixed offset, or the pointer to the magic
  std::string magic;
  TitleRule rule;
  uint32_t title_offset;  // field rule
  uint16_t title_length;
  Place title_at;      // place and tagged-line rules
  std::string text;    // cut set, or the text before a tagged title
  bool needs_title;
  const char* version;
  const char* detail;  // nullptr: none
  Place detail_at;
  const char* utf8_mark;
  Place utf8_mark_at;
};

using namespace std::string_literals;
constexpr auto kOccurs = NameMatch::kOccurs;
constexpr auto kEquals = NameMatch::kEquals;
constexpr Place kNoPlace{};
const std::string kRcp3 = "COME ON MUSIC RECOMPOSER RCP3.0";

ExpectedNewRow recomposer3(const char* extension) {
  return {0, extension, kOccurs, {0, 0, 0}, kRcp3, TitleRule::kField, 32, 64, kNoPlace, "", false,
          "3.0", nullptr, kNoPlace, nullptr, kNoPlace};
}
ExpectedNewRow pmd(const char* extension, const char* source) {
  return {6, extension, kEquals, {0, 1, 0}, "\x1A\0"s, TitleRule::kPmdMemo, 0, 80, kNoPlace, "", false,
          "", source, kNoPlace, nullptr, kNoPlace};
}
ExpectedNewRow fmp(const char* extension) {
  return {7, extension, kOccurs, {2, 0, 0}, "FMC", TitleRule::kAtPlace, 0, 80, {2, 0, 4}, "\r\n", false,
          "", "Data version %02Xh", {2, 0, 3}, nullptr, kNoPlace};
}
ExpectedNewRow s98(const char* magic, const char* version) {
  return {9, ".S98", kOccurs, {0, 0, 0}, magic, TitleRule::kAtPlace, 0, 80, {4, 0x10, 0}, "", false,
          version, nullptr, kNoPlace, nullptr, kNoPlace};
}
ExpectedNewRow control(const char* extension, std::string magic, const char* kind) {
  return {0, extension, kOccurs, {0, 0, 0}, magic, TitleRule::kField, 0, 0, kNoPlace, "", false,
          "", kind, kNoPlace, nullptr, kNoPlace};
}
ExpectedNewRow mucom88(const char* magic, const char* utf8_mark) {
  return {10, ".MUB", kOccurs, {0, 0, 0}, magic, TitleRule::kTaggedLine, 0, 80, {4, 0x0C, 0},
          "#title ", false, "", nullptr, kNoPlace, utf8_mark, {0, 0x20, 0}};
}

std::vector<ExpectedNewRow> expected_new_rows() {
  ExpectedNewRow s98v3 = s98("S983", "3");
  s98v3.rule = TitleRule::kTaggedLine;
  s98v3.text = "title=";
  s98v3.utf8_mark = "\xEF\xBB\xBF";
  s98v3.utf8_mark_at = {4, 0x10, 5};
  ExpectedNewRow muc8 = mucom88("MUC8", nullptr);
  muc8.utf8_mark_at = kNoPlace;
  return {
      recomposer3(".RCP"), recomposer3(".R36"), recomposer3(".G36"), recomposer3(".G18"),
      control(".GSD", "COME ON MUSIC\0GS CONTROL 1.0"s, "GS control"),
      control(".CM6", "COME ON MUSIC", "CM-64 control"),
      control(".MTD", "COME ON MUSIC", "MT-32 control"),
      pmd(".M", "OPN"), pmd(".M2", "OPNA"), pmd(".MZ", "PPZ8"), pmd(".M26", "OPN"), pmd(".M86", "OPNA"),
      {6, ".MML", kEquals, {0, 0, 0}, "", TitleRule::kTaggedLine, 0, 80, {0, 0, 0}, "#Title", true, "",
       "MML", kNoPlace, nullptr, kNoPlace},
      fmp(".OPI"), fmp(".OVI"), fmp(".OZI"),
      {8, ".MDX", kOccurs, {0, 0, 0}, "", TitleRule::kAtPlace, 0, 80, {0, 0, 0}, "\r\x1A", true, "",
       nullptr, kNoPlace, nullptr, kNoPlace},
      s98("S980", "0"), s98("S981", "1"), s98("S982", "2"), s98v3,
      muc8, mucom88("MUB8", "\x01"),
  };
}

void expect_place(const Place& got, const Place& want, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(got.pointer_bytes, want.pointer_bytes);
  EXPECT_EQ(got.offset, want.offset);
  EXPECT_EQ(got.addend, want.addend);
}

std::string text_or_null(const char* text) { return text == nullptr ? "(null)" : text; }

TEST(FormatTable, TheLaterRows) {
  std::vector<ExpectedNewRow> rows = expected_new_rows();
  ASSERT_EQ(kClassicRows + rows.size(), static_cast<size_t>(kFormatRows));
  for (size_t i = 0; i < rows.size(); ++i) {
    const ExpectedNewRow& want = rows[i];
    const FormatEntry& row = format_table[kClassicRows + i];
    SCOPED_TRACE(std::string("row ") + std::to_string(kClassicRows + i) + " " + want.extension);
    EXPECT_EQ(row.family, want.family);
    EXPECT_STREQ(row.extension, want.extension);
    EXPECT_EQ(row.name_match, want.name_match);
    EXPECT_EQ(row.magic_match, MagicMatch::kBytes);
    if (want.magic_at.pointer_bytes == 0) {
      EXPECT_EQ(row.magic_offset, want.magic_at.offset);
    } else {
      expect_place(row.magic_at, want.magic_at, "magic");
    }
    EXPECT_EQ(std::string(row.magic_text, row.magic_length), want.magic);
    EXPECT_EQ(row.title_rule, want.rule);
    EXPECT_EQ(row.title_offset, want.title_offset);
    EXPECT_EQ(row.title_length, want.title_length);
    expect_place(row.title_at, want.title_at, "title");
    std::vector<uint8_t> text(want.text.begin(), want.text.end());
    text.resize(kPatternSize, 0);
    EXPECT_EQ(std::vector<uint8_t>(row.pattern, row.pattern + kPatternSize), text);
    EXPECT_EQ(row.wildcard_kinds[0], kKindEnd);
    EXPECT_EQ(row.needs_title, want.needs_title);
    EXPECT_STREQ(row.version_text, want.version);
    EXPECT_EQ(text_or_null(row.detail_text), text_or_null(want.detail));
    if (want.detail != nullptr) expect_place(row.detail_at, want.detail_at, "detail");
    EXPECT_EQ(text_or_null(row.utf8_mark), text_or_null(want.utf8_mark));
    expect_place(row.utf8_mark_at, want.utf8_mark_at, "UTF-8 mark");
  }
}

// What the readers rely on, for every row.
TEST(FormatTable, Invariants) {
  for (int r = 0; r < kFormatRows; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const FormatEntry& row = format_table[r];
    EXPECT_LT(row.family, kFamilyCount);
    EXPECT_LE(row.magic_length, 80);  // the field text holds it
    EXPECT_LE(row.title_length, 80);
    EXPECT_LT(strnlen(row.extension, kExtensionSize), kExtensionSize);
    EXPECT_EQ(row.pattern[kPatternSize - 1], 0);  // every text in it ends inside it
    for (const Place* place : {&row.magic_at, &row.title_at, &row.detail_at, &row.utf8_mark_at}) {
      EXPECT_TRUE(place->pointer_bytes == 0 || place->pointer_bytes == 2 || place->pointer_bytes == 4);
    }
    EXPECT_TRUE(!row.needs_title || row.title_rule != TitleRule::kField);
    EXPECT_TRUE(row.title_rule != TitleRule::kTaggedLine || row.pattern[0] != 0);
  }
}

TEST(FormatTable, BalladeMagicsEndWithASpace) {
  for (int r = 3; r <= 6; ++r) {
    ASSERT_EQ(std::strlen(format_table[r].magic_text), 23u);
    EXPECT_EQ(format_table[r].magic_text[22], ' ');
  }
}

TEST(FamilyNames, BytesAndReadableForms) {
  for (int f = 0; f < kFamilyCount; ++f) ASSERT_NE(family_names[f], nullptr) << "family " << f << " has no name";
  const char* readable[kFamilyCount] = {"RCM(ReComposer)", "BALLADE", "Micro Musician", "芸達者",
                                        "Standerd Midi File", "Tool de Music/Studio", "PMD", "FMP",
                                        "MXDRV", "S98", "MUCOM88"};
  for (int f = 0; f < kFamilyCount; ++f) {
    EXPECT_EQ(test::sjis_to_utf8(family_names[f]), readable[f]) << f;
  }
  EXPECT_STREQ(family_names[3], "\x8C\x7C\x92\x42\x8E\xD2");
}

}  // namespace
}  // namespace kavro::formats

namespace kavro::formats {
namespace {

FormatEntry row_with(const char* extension, NameMatch match) {
  FormatEntry row = format_table[0];
  std::memset(row.extension, 0, kExtensionSize);
  std::strncpy(row.extension, extension, kExtensionSize - 1);
  row.name_match = match;
  return row;
}

TEST(RowConsiders, OccursOrEqualsTheNamesExtension) {
  struct Case {
    const char* extension;
    NameMatch match;
    const char* name;
    bool considered;
  } cases[] = {
      {".M", NameMatch::kEquals, "SONG.M", true},
      {".M", NameMatch::kEquals, "SONG.MID", false},
      {".M", NameMatch::kEquals, "SONG.MMC", false},
      {".M", NameMatch::kEquals, "SONG.MM2", false},
      {".M", NameMatch::kEquals, "SONG.MCP", false},
      {".M", NameMatch::kEquals, "SONG.MDX", false},
      {".M", NameMatch::kEquals, "SONG.M.BAK", false},  // the extension is the last dot's
      {".M", NameMatch::kEquals, "A.B.M", true},
      {".M", NameMatch::kEquals, ".M", true},
      {".M", NameMatch::kEquals, "M", false},
      {".M", NameMatch::kEquals, "song.m", false},  // names are upper case, the match is exact
      {".M", NameMatch::kOccurs, "SONG.MID", true},
      {".MID", NameMatch::kOccurs, "SONG.MID.BAK", true},
      {"DUMY", NameMatch::kOccurs, "MYDUMY.TXT", true},
      {"", NameMatch::kEquals, "ANY", true},  // -T made it empty: every name
      {"", NameMatch::kOccurs, "ANY", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + " " + c.name);
    EXPECT_EQ(row_considers(row_with(c.extension, c.match), c.name), c.considered);
  }
}

TEST(MagicEquals, TextOrBytes) {
  FormatEntry row = format_table[0];
  row.magic_text = "AB\0CD";
  row.magic_length = 5;
  // As texts, nothing behind the 00h is compared.
  row.magic_match = MagicMatch::kText;
  EXPECT_TRUE(magic_equals(row, "AB\0XY"));
  row.magic_match = MagicMatch::kBytes;
  EXPECT_FALSE(magic_equals(row, "AB\0XY"));
  EXPECT_TRUE(magic_equals(row, "AB\0CD"));
  EXPECT_FALSE(magic_equals(row, "AB\0C"));
  row.magic_length = 0;
  row.magic_text = "";
  EXPECT_TRUE(magic_equals(row, "whatever the field held"));
}

}  // namespace
}  // namespace kavro::formats
