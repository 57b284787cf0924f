#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run_state.h"
#include "scan/walk.h"
#include "support/fake_volume.h"
#include "support/run_program.h"
#include "support/run_state.h"
#include "support/sjis.h"

namespace kavro::driver {
namespace {

using test::parse_arguments;

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_run_state();
    fake.volume.set_current_directory("SONGS");
  }
  std::string usage_bytes() {
    test::ScopedFakeVolume usage;
    print_usage();
    return usage.volume.err;
  }  // the test's own fake volume is installed again here
  test::ScopedFakeVolume fake;
};

TEST(CommandLineTexts, ConvertToTheirReadableForm) {
  const std::vector<std::string> expected = {
      "USAGE : KAVRO [ options ] path\n",
      "Commands         * = default\n",
      "  -Oxxxx ･･･････ 出力ファイル名(無指定で画面出力)\n",
      "  -Fn ･･････････ 出力フォーマット形式\n",
      "    1 = オリジナル(*)\n",
      "    2 = タブ区切り\n",
      "    3 = カンマ区切り\n",
      "  -C ･･･････････ 枠を９８罫線で出力\n",
      "  -N ･･･････････ 未項目で空白\n",
      "  -E ･･･････････ 拡張子を結合\n",
      "  -S ･･･････････ サブディレクトリを含む\n",
      "  -H(?) ････････ ヘルプ\n",
      "path : 探索パスを指定\n\n",
      "検索パス     : %s\n",
      "対象ファイル : %s\n",
      "  --utf8 ･･･････ UTF-8で出力\n",  // in the usage text only when the output is converted
      // The lines that --help adds.
      "  -q (--quiet) ･ 経過表示を省く\n",
      "  -jN (--jobs=N) 同時に調べるファイル数\n",
      "  --output=xxxx･ 出力ファイルを作り直す\n",
      "  --json ･･･････ JSON Lines で出力\n",
      "  --sjis ･･･････ シフトJISで出力\n",
      "  --help ･･･････ ヘルプ (標準出力)\n",
      "  --version ････ 版数を表示\n",
      "引数を無視します : %s\n",
      "kavro %s (build %s)\n",
  };
  test::expect_readable_texts(command_line_texts(), expected);
}

TEST_F(CommandLineTest, UsageEndsTheRunWithStatusOne) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"-H"}, {"-h"}, {"-?"}, {"/h"}, {"/?"}, {"-O"}, {"/O"}, {"-S"}, {"-S", "-F2"},
      {"-Hx", "*.*"}, {"-O", "*.*"}, {"-S", "-?", "*.*"},
      // An empty path is no path, also with a real one after it.
      {""}, {"-F2", ""}, {"-F2", "", "dir/*.*"},
  };
  std::string usage = usage_bytes();
  ASSERT_EQ(usage.substr(0, 33), "USAGE : KAVRO [ options ] path\r\nC");
  ASSERT_EQ(usage.substr(usage.size() - 5), "\x1b[>5l");
  for (const auto& arguments : cases) {
    fake.volume.err.clear();
    EXPECT_EQ(parse_arguments(arguments), 1) << ::testing::PrintToString(arguments);
    EXPECT_EQ(fake.volume.err, usage) << ::testing::PrintToString(arguments);
  }
}

TEST_F(CommandLineTest, OptionsSetTheirFlags) {
  struct Case {
    std::vector<std::string> arguments;
    uint16_t flags;
    int format;
  } cases[] = {
      {{"-s", "*.*"}, run::kIncludeSubdirectories, 0},
      {{"/S", "*.*"}, run::kIncludeSubdirectories, 0},
      {{"*.*", "-S"}, 0, 0},  // the scan stops at the path
      {{"-C", "-n", "/E", "*.*"}, run::kRuledBox | run::kBlankMissing | run::kJoinExtension, 0},
      {{"-CNE", "*.*"}, run::kRuledBox, 0},  // characters after the letter are not looked at
      {{"-F2", "*.*"}, 0, run::kTabListing},
      {{"-F3", "*.*"}, 0, run::kCommaListing},
      {{"-F3", "-F1", "*.*"}, 0, run::kCommaListing},
      {{"-F2", "-F4", "*.*"}, 0, run::kTabListing},
      {{"-F3", "-F", "-FX", "-F9", "*.*"}, 0, run::kCommaListing},
      {{"-F23", "*.*"}, 0, run::kTabListing},
      {{"-", "-1", "-\xA5", "-Z", "--quite", "--jsonl", "--output", "*.*"}, 0, 0},
      {{"-q", "*.*"}, run::kQuiet, 0},
      {{"-Quiet", "*.*"}, run::kQuiet, 0},
      {{"--QUIET", "*.*"}, run::kQuiet, 0},
      {{"--json", "*.*"}, 0, run::kJsonListing},
      {{"--json", "-F4", "*.*"}, 0, run::kJsonListing},
      {{"--json", "-F2", "*.*"}, 0, run::kTabListing},
      {{"-F3", "--json", "*.*"}, 0, run::kJsonListing},
      {{"--output=list.txt", "*.*"}, run::kOutputToFile | run::kReplaceOutput, 0},
      {{"--output=a", "-Ob", "*.*"}, run::kOutputToFile, 0},  // the last of the two decides
      {{"-ob", "--output=a", "*.*"}, run::kOutputToFile | run::kReplaceOutput, 0},
      {{"--utf8", "--sjis", "--help", "--version", "*.*"}, 0, 0},  // taken before the run
  };
  for (const auto& c : cases) {
    test::reset_run_state();
    ASSERT_EQ(parse_arguments(c.arguments), 0) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(run::run_settings.flags & ~run::kListingFormatMask, c.flags) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(run::run_settings.listing_format(), c.format) << ::testing::PrintToString(c.arguments);
  }
}

TEST_F(CommandLineTest, OutputFileNameIsTakenWhole) {
  ASSERT_EQ(parse_arguments({"-OLIST.TXT", "*.*"}), 0);
  EXPECT_TRUE(run::run_settings.has(run::kOutputToFile));
  EXPECT_EQ(run::run_settings.output_file_name, "LIST.TXT");
  std::string long_name = "/tmp/" + std::string(300, 'n') + "/list.txt";
  ASSERT_EQ(parse_arguments({"-O" + long_name, "*.*"}), 0);
  EXPECT_EQ(run::run_settings.output_file_name, long_name);
}

TEST_F(CommandLineTest, PathResolution) {
  fake.volume.add_directory("/MUSIC/SONGS");
  fake.volume.add_directory("/SONGS/LIVE");
  const std::string long_directory = "/" + std::string(70, 'd') + "/" + std::string(70, 'e') + "/";
  struct Case {
    std::string argument;
    std::string path;
    std::string pattern;
  } cases[] = {
      {"/music/*.mid", "/MUSIC/", "*.MID"},
      {"a:\\music\\*.mid", "A:/MUSIC/", "*.MID"},  // no drive letters: A: is a name
      {"*.MID", "/SONGS/", "*.MID"},               // the current directory
      {"music/*.mid", "MUSIC/", "*.MID"},          // relative stays relative
      // A folder named without a file name is searched for every name.
      {"/MUSIC", "/MUSIC/", "*.*"},
      {"live", "LIVE/", "*.*"},   // relative stays relative
      {"music", "/SONGS/", "MUSIC"},  // no folder of that name here
      {"/music/songs", "/MUSIC/SONGS/", "*.*"},
      {"music\\", "MUSIC/", "*.*"},
      {"/music/..", "/MUSIC/../", "*.*"},
      {".", "./", "*.*"},
      {"/NOFOLDER", "/", "NOFOLDER"},  // a name that is no folder stays a file name
      {"   /music/*.*", "/MUSIC/", "*.*"},
      {"   music", "/SONGS/", "MUSIC"},
      {"   ", "/SONGS/", ""},  // spaces alone name nothing, and find nothing
      {"/music/LongFileName.midi", "/MUSIC/", "LONGFILE.MID"},
      {"/m.v/song", "/M.V/", "SONG"},
      {"/a.b.c", "/", "A.B.C"},
      {long_directory + "x*.*", long_directory.substr(0, 1) + std::string(70, 'D') + "/" +
                                    std::string(70, 'E') + "/", "X*.*"},
      // 5Ch as the second byte of a double-byte character is not a separator.
      {"/\x95\x5C\\*.*", "/\x95\x5C/", "*.*"},
      {"\x95\x5C*.*", "/SONGS/", "\x95\x5C*.*"},
      // A slash is never the second byte of a double-byte character: behind a
      // lead byte (a name in an encoding CP932 cannot write) it still separates.
      {"/\xED\x95\x9C/*.mid", "/\x7F\xED\x95\x9C/", "*.MID"},
      {"\x81/a\x81\\*.*", "\x81/", "A\x81\\*.*"},
  };
  for (const auto& c : cases) {
    test::reset_run_state();
    ASSERT_EQ(parse_arguments({c.argument}), 0) << c.argument;
    EXPECT_EQ(run::search_path, c.path) << c.argument;
    EXPECT_EQ(run::search_pattern, c.pattern) << c.argument;
  }
}

TEST_F(CommandLineTest, CurrentDirectoryIsAbsoluteAndNeverCutShort) {
  std::string deep = std::string(40, 'a') + "/" + std::string(40, 'b');
  fake.volume.set_current_directory(deep);
  ASSERT_EQ(parse_arguments({"*.*"}), 0);
  EXPECT_EQ(run::search_path, "/" + std::string(40, 'A') + "/" + std::string(40, 'B') + "/");
  fake.volume.set_current_directory("");
  ASSERT_EQ(parse_arguments({"*.*"}), 0);
  EXPECT_EQ(run::search_path, "/");
  // A current directory the system cannot tell is searched where it is.
  fake.volume.set_current_directory_unknown();
  ASSERT_EQ(parse_arguments({"*.*"}), 0);
  EXPECT_EQ(run::search_path, "./");
}

TEST_F(CommandLineTest, LabelAndSearchLines) {
  struct Case {
    std::string label;
    std::vector<std::string> options;
    std::string lines;  // UTF-8, LF
    std::string volume_label;
  } cases[] = {
      {"MUSIC DA.TA1", {}, "ラベル : MUSIC DATA1\n", "MUSIC DATA1"},
      {"DISK", {}, "ラベル : DISK\n", "DISK"},
      {"", {}, "ラベルはありはせん.\n", "(no label)"},
      {"", {"-N"}, "ラベルはありはせん.\n", ""},
      {"A\x1b" "B", {}, "ラベル : A B\n", "A\x1b" "B"},  // shown without control bytes
  };
  for (const auto& c : cases) {
    test::reset_run_state();
    fake.volume.err.clear();
    fake.volume.set_label(c.label);
    std::vector<std::string> arguments = c.options;
    arguments.push_back("/music/*.mid");
    ASSERT_EQ(parse_arguments(arguments), 0);
    EXPECT_EQ(fake.volume.err, test::as_written(c.lines + "検索パス     : /MUSIC/\n対象ファイル : *.MID\n"))
        << c.label;
    EXPECT_EQ(run::volume_label, c.volume_label);
  }
}

// The label found (or its fallback) is what every listing entry of the run carries.
TEST_F(CommandLineTest, TheLabelReachesTheListing) {
  using namespace std::string_literals;
  fake.volume.add_file("/MUSIC/SONG.SEQ", "SEQtitle"s);
  struct Case {
    std::string label;
    std::vector<std::string> options;
    std::string label_field;
  } cases[] = {
      {"", {}, "(no label)"},
      {"", {"-N"}, ""},
      {"MUSIC DA.TA1", {}, "MUSIC DATA1"},
      {"MUSIC DA.TA1", {"-N"}, "MUSIC DATA1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + ::testing::PrintToString(c.options));
    test::reset_run_state();
    fake.volume.out.clear();
    fake.volume.set_label(c.label);
    std::vector<std::string> arguments = c.options;
    arguments.push_back("-F2");
    arguments.push_back("/music/*.*");
    ASSERT_EQ(parse_arguments(arguments), 0);
    scan::run_scan();
    EXPECT_EQ(fake.volume.out, "SONG\tSEQ\t8\ttitle\t\x8C\x7C\x92\x42\x8E\xD2\t" +
                                   std::string(c.options.empty() ? "(no information)" : "") + "\t" +
                                   c.label_field + "\t/MUSIC/\r\n");
  }
}

TEST_F(CommandLineTest, LabelLookupThatFailsIsNoLabel) {
  fake.volume.set_label("MUSIC");
  fake.volume.add_fault({test::FakeOperation::kLabel, "", 2, 1});
  ASSERT_EQ(parse_arguments({"/*.*"}), 0);
  EXPECT_EQ(run::volume_label, "(no label)");
}

TEST_F(CommandLineTest, OutsideTextsInTheSearchLinesLoseTheirControlBytes) {
  ASSERT_EQ(parse_arguments({"/a\tb\x1b/*.*"}), 0);
  EXPECT_EQ(run::search_path, "/A\tB\x1b/");
  EXPECT_NE(fake.volume.err.find("/A B /\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kavro::driver
