/*
 * Checks how the -T option rewrites the extensions in the global format table. Each test passes an
 * argument to apply_extension_remap, then reads the results from globals: the table itself, the
 * parsed pairs in extension_remap, and remap_count. Because these outlive a call, the fixture
 * clears the pairs and the count before each test and keeps a copy of the starting table. Messages
 * are read from the fake volume's error text, converted from Shift_JIS to UTF-8.
 */
#include "driver/extension_remap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/format_table.h"
#include "support/fake_volume.h"
#include "support/saved_run_state.h"
#include "support/sjis.h"

namespace kavro::driver {
namespace {

class ExtensionRemapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    extension_remap = ExtensionRemap{};
    remap_count = 0;
  }

  // The extension of every row.
  static std::vector<std::string> extensions() {
    std::vector<std::string> all;
    for (const formats::FormatEntry& row : formats::format_table) all.emplace_back(row.extension);
    return all;
  }

  // The rows as they start, with some rewritten: {row, new extension}.
  std::vector<std::string> rewritten(const std::vector<std::pair<int, const char*>>& changes) const {
    // Starts from the full starting list, so a comparison also catches a change to a row the case
    // did not name.
    std::vector<std::string> all = initial_;
    for (const auto& [row, text] : changes) all[row] = text;
    return all;
  }

  test::SavedRunState saved_;
  test::ScopedFakeVolume fake_;
  // Members initialise in declaration order and before SetUp, so this copy and initial_ both hold
  // the table as it was before the test's first remap.
  formats::FormatTable table_at_start_ = formats::format_table;
  std::vector<std::string> initial_ = extensions();
};

struct RemapCase {
  const char* argument;
  // The numbers are indexes into format_table: moving a row there means renumbering the cases
  // here.
  std::vector<std::pair<int, const char*>> changes;
  // Pairs counted, not rows changed: "-TMID=SMF,MID=MDX" gives 2 although only row 11 changes,
  // since no .MID is left for the second pair.
  int count;
};

TEST_F(ExtensionRemapTest, Cases) {
  const RemapCase cases[] = {
      {"-TMID=SMF", {{11, ".SMF"}}, 1},
      {"-tmid=smf", {{11, ".SMF"}}, 1},
      {"/TMID=SMF", {{11, ".SMF"}}, 1},
      {"-TMID=", {}, 0},
      {"-TMID", {}, 0},
      {"-T", {}, 0},
      {"-T=SMF", {}, 0},
      {"-TMID=SMF,STD=", {{11, ".SMF"}, {12, ""}}, 2},
      {"-TSNG=BAL", {{3, ".BAL"}}, 1},
      {"-TSNG=BAL,SNG=BAL,SNG=BAL,SNG=BAL", {{3, ".BAL"}, {4, ".BAL"}, {5, ".BAL"}, {6, ".BAL"}}, 4},
      {"-TXYZ=ABC", {}, 1},  // matches no row
      {"-TMID=SMF,MID=MDX", {{11, ".SMF"}}, 2},
      {"-TMID=SMF,SMF=MDX", {{11, ".MDX"}}, 2},  // a later pair sees the earlier change
      {"-TDUMY=ABC", {}, 1},  // the spare rows have no dot: never rewritten
      // A dot written with the extension is dropped.
      {"-T.MID=.SMF", {{11, ".SMF"}}, 1},
      {"-TMID=.SMF,.STD=MDX", {{11, ".SMF"}, {12, ".MDX"}}, 2},
      // A pair with more than three characters on a side changes nothing.
      {"-TMIDI=SMF", {}, 1},
      {"-TMID=SMFXY", {}, 1},
      {"-TMIDI=SMF,STD=MDX", {{12, ".MDX"}}, 2},
      {"-T..MID=SMF", {{11, ".SMF"}}, 1},
  };
  for (const RemapCase& c : cases) {
    SCOPED_TRACE(c.argument);
    // SetUp runs once for the whole loop, so each case must restore the table and clear the pairs
    // itself; otherwise an earlier .MID to .SMF would leave later cases nothing to match.
    formats::format_table = table_at_start_;
    extension_remap = ExtensionRemap{};
    remap_count = 0;
    apply_extension_remap(c.argument);
    EXPECT_EQ(extensions(), rewritten(c.changes));
    EXPECT_EQ(remap_count, c.count);
  }
}

TEST_F(ExtensionRemapTest, ExtensionsNeverOutgrowTheirField) {
  const char* arguments[] = {"-TABCDEFGH=IJKLMNOP", "-TMID=ABCDEFGHIJKLMNOPQRSTUVWXYZ", "-T====",
                             "-T,,,,", "-TMID=S.M.F", "-TMID=SMF=ABCDEFG", "-T.=.", "-TMID=....",
                             "-TMID=\x81\x40\x81\x40"};
  for (const char* argument : arguments) {
    SCOPED_TRACE(argument);
    // Nothing is reset between arguments here, so the limits must also hold on top of what earlier
    // options left behind.
    apply_extension_remap(argument);
    for (const formats::FormatEntry& row : formats::format_table) {
      // Four is the dot plus three characters; strnlen keeps the check inside the field even if
      // the terminator were missing.
      EXPECT_LE(strnlen(row.extension, formats::kExtensionSize), 4u);
    }
    for (const ExtensionRemapPair& pair : extension_remap.pairs) {
      EXPECT_LE(strnlen(pair.from_ext, kRemapTextSize), 4u);
      EXPECT_LE(strnlen(pair.to_ext, kRemapTextSize), 4u);
    }
  }
}

TEST_F(ExtensionRemapTest, PassedOverPairIsNoted) {
  apply_extension_remap("-Tmidi=smf,STD=MDX,A=BCDE");
  // Each note quotes just its own pair, in the case it was typed, and the valid STD pair between
  // them still takes effect.
  EXPECT_EQ(test::sjis_to_utf8(fake_.volume.err),
            "拡張子が長すぎます. 無視します : -Tmidi=smf\r\n"
            "拡張子が長すぎます. 無視します : -TA=BCDE\r\n");
  EXPECT_EQ(formats::format_table[12].extension, std::string(".MDX"));
}

TEST_F(ExtensionRemapTest, SecondOptionWritesOverTheFirst) {
  apply_extension_remap("-TMID=SMF");
  ASSERT_EQ(remap_count, 1);
  // Pair 0 becomes STD=SMF: its to text stays from the first option.
  apply_extension_remap("-TSTD=");
  EXPECT_STREQ(extension_remap.pairs[0].from_ext, ".STD");
  EXPECT_STREQ(extension_remap.pairs[0].to_ext, ".SMF");
  // Row 11 keeps its change from the first call because the table is not restored between options.
  EXPECT_EQ(extensions(), rewritten({{11, ".SMF"}, {12, ".SMF"}}));
}

// For n = 2 this builds "-TAA=B,AB=B". The second letter runs from A, so n above 26 would leave
// the alphabet.
std::string pairs(int n) {
  std::string argument = "-T";
  for (int i = 0; i < n; ++i) argument += (i > 0 ? "," : "") + std::string("A") + char('A' + i) + "=B";
  return argument;
}

TEST_F(ExtensionRemapTest, SixteenPairsAreAccepted) {
  apply_extension_remap(pairs(16).c_str());
  EXPECT_EQ(remap_count, 16);
  // Index 15 is the last accepted pair, and 'A' + 15 is 'P'.
  EXPECT_STREQ(extension_remap.pairs[15].from_ext, ".AP");
}

TEST_F(ExtensionRemapTest, SeventeenPairsEndTheRun) {
  try {
    apply_extension_remap(pairs(17).c_str());
    // Reached only if no exit was thrown, so a run that carries on cannot pass unnoticed.
    FAIL() << "the run went on";
  } catch (const test::ProcessExit& end) {
    EXPECT_EQ(end.status, 1);
  }
  EXPECT_EQ(test::sjis_to_utf8(fake_.volume.err), "引数の数が多すぎます.\r\n\x1b[>5l");
}

TEST(RemapTexts, ReadableForms) {
  EXPECT_EQ(test::sjis_to_utf8(remap_texts[kRemapPassedOver]), "拡張子が長すぎます. 無視します : -T%s\n");
}

}  // namespace
}  // namespace kavro::driver
