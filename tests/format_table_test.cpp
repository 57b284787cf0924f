#include "formats/format_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/sjis.h"

namespace kavro::formats {
namespace {

// What the readers rely on, for every row. What each row accepts and
// reads is checked by one catalogued sample per row (catalogue_test.cpp).
TEST(FormatTable, Invariants) {
  for (int r = 0; r < kFormatRows; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const FormatEntry& row = format_table[r];
    EXPECT_LT(row.family, kFamilyCount);
    EXPECT_LE(row.magic_length, 80);  // the field text holds it
    // A magic compared as a text ends where its length says.
    if (row.magic_match == MagicMatch::kText) {
      EXPECT_EQ(std::strlen(row.magic_text), row.magic_length);
    }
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
