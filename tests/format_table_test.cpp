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

const ExpectedRow kExpected[kFormatRows] = {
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

TEST(FormatTable, EveryRowAndByte) {
  for (int r = 0; r < kFormatRows; ++r) {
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
  }
}

TEST(FormatTable, BalladeMagicsEndWithASpace) {
  for (int r = 3; r <= 6; ++r) {
    ASSERT_EQ(std::strlen(format_table[r].magic_text), 23u);
    EXPECT_EQ(format_table[r].magic_text[22], ' ');
  }
}

TEST(FamilyNames, BytesAndReadableForms) {
  const char* readable[kFamilyCount] = {"RCM(ReComposer)", "BALLADE", "Micro Musician", "芸達者",
                                        "Standerd Midi File", "Tool de Music/Studio"};
  for (int f = 0; f < kFamilyCount; ++f) {
    EXPECT_EQ(test::sjis_to_utf8(family_names[f]), readable[f]) << f;
  }
  EXPECT_STREQ(family_names[3], "\x8C\x7C\x92\x42\x8E\xD2");
}

}  // namespace
}  // namespace kavro::formats
