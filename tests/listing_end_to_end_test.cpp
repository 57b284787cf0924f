// Runs of the built kavro over the fixture folders: the listing on standard
// output compared byte for byte with the golden files that the writer tests
// check, and the ends of runs whose listing cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/host_files.h"
#include "support/run_program.h"
#include "support/shell_run.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

namespace kavro {
namespace {

struct KavroRun {
  int status = -1;
  std::string out;
  std::string err;  // UTF-8
};

using test::golden;
using test::read_host_text;

class ListingEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::is_directory(std::filesystem::path(KAVRO_FIXTURES_DIR) / "music")) {
      GTEST_SKIP() << "fixtures folder absent: " << KAVRO_FIXTURES_DIR;
    }
  }

  // kavro with the arguments (already quoted for the shell), run in the
  // fixtures folder so that the listed location is the relative MUSIC/.
  KavroRun kavro(const std::string& arguments, const std::string& redirect_out = "") {
    KavroRun run;
    std::string out_file = temp_.path() + "/stdout";
    std::string err_file = temp_.path() + "/stderr";
    std::string ignored;
    run.status = test::shell_run("cd " + test::shell_quote(KAVRO_FIXTURES_DIR) + " && " +
                                     test::shell_quote(KAVRO_BIN) + " " + arguments + " 2>" + err_file +
                                     (redirect_out.empty() ? " >" + out_file : " " + redirect_out),
                                 ignored);
    run.out = read_host_text(out_file);
    run.err = test::sjis_to_utf8(read_host_text(err_file));
    return run;
  }

  // The listings carry "(no label)": a host whose file system has a label
  // lists that instead.
  bool host_has_label(const KavroRun& run) { return run.err.find("ラベル : ") != std::string::npos; }

  test::TempDir temp_;
};

TEST_F(ListingEndToEnd, MusicFolderInEveryForm) {
  struct Case {
    const char* options;
    const char* golden;
  } cases[] = {
      {"", "music_box.txt"},
      {"-C", "music_box_ruled.txt"},
      {"-N", "music_box_blank.txt"},
      {"-F2", "music_tab.txt"},
      {"-F2 -E", "music_tab_join.txt"},
      {"-F2 -N", "music_tab_blank.txt"},
      {"-F3", "music_comma.txt"},
      {"-F3 -E", "music_comma_join.txt"},
      {"-F3 -E -N", "music_comma_join_blank.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    KavroRun run = kavro(std::string(c.options) + " 'music/*.*'");
    if (host_has_label(run)) GTEST_SKIP() << "the fixtures' file system has a volume label";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, golden(c.golden));
    EXPECT_NE(run.err.find("[18:TINY1.MID]\r\n処理件数     : 16\r\n総ファイル数 : 18\r\n"),
              std::string::npos)
        << run.err;
  }
}

TEST_F(ListingEndToEnd, OutputFileAppendedTwice) {
  std::string list = temp_.path() + "/LIST.TXT";
  KavroRun first = kavro("-F2 -O" + test::shell_quote(list) + " 'music/*.*'");
  if (host_has_label(first)) GTEST_SKIP() << "the fixtures' file system has a volume label";
  KavroRun second = kavro("-F2 -O" + test::shell_quote(list) + " 'music/*.*'");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(read_host_text(list), golden("music_tab.txt") + golden("music_tab.txt"));
}

TEST_F(ListingEndToEnd, RealMidiFilesUnderTheirLongNames) {
  KavroRun run = kavro("-F2 -N 'midi/*.*'");
  EXPECT_EQ(run.status, 0);
  // The empty file and the one that is not MIDI give no entry; the corrupt
  // one still has its title in front of the damage. Each is listed under its
  // whole name, which no other file shares.
  EXPECT_EQ(run.out,
            "TEST-2-TRACKS-TYPE-2\tMID\t309\tStandard MIDI file type 2\tStanderd Midi File\tFormat 2\t\tMIDI/\r\n"
            "TEST-C-MAJOR-SCALE\tMID\t473\tC Major Scale Test\tStanderd Midi File\tFormat 0\t\tMIDI/\r\n"
            "TEST-CORRUPT-FILE-MISSING-BYTE\tMID\t267\tCorrupt File: Mising Byte\tStanderd Midi File\tFormat 0\t\tMIDI/\r\n"
            "TEST-KARAOKE-KAR\tMID\t607\tKaraoke .KAR Test\tStanderd Midi File\tFormat 1\t\tMIDI/\r\n"
            "TEST-SILENCE-TEXT-METAEVENT\tMID\t206\tSound of Silence - End of Track\tStanderd Midi File\tFormat 0\t\tMIDI/\r\n"
            "TEST-SMPTE-OFFSET\tMID\t242\tSMPTE Offset Test\tStanderd Midi File\tFormat 0\t\tMIDI/\r\n");
  EXPECT_NE(run.err.find("[4:TEST-EMPTY-FILE.MID]\r\n[5:"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("処理件数     : 6\r\n総ファイル数 : 8\r\n"), std::string::npos) << run.err;
}

TEST_F(ListingEndToEnd, UnwritableListingEndsTheRun) {
  struct Case {
    std::string arguments;
    std::string redirect;
    std::string message;
    bool at_first_entry;  // standard output, when buffered, fails at the end
  } cases[] = {
      {"-O/dev/full", "", "書き込めません : /dev/full (No space left on device)", true},
      {"-O" + test::shell_quote(temp_.path()), "", "書き込めません : " + temp_.path() + " (Is a directory)", true},
      {"", ">/dev/full", "書き込めません : 標準出力 (No space left on device)", false},
      {"", ">&-", "書き込めません : 標準出力 (Bad file descriptor)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments + c.redirect);
    KavroRun run = kavro(c.arguments + " -F2 'music/*.*'", c.redirect);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message + "\r\n"), std::string::npos) << run.err;
    if (c.at_first_entry) {
      EXPECT_NE(run.err.find("[1:BAL1_1.SNG]\r\n" + c.message), std::string::npos) << run.err;
    }
  }
}

TEST_F(ListingEndToEnd, ExtensionRemapOption) {
  KavroRun run = kavro("-F2 -TMID=SMF,STD=MDX,midi=x 'music/*.*'");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("拡張子が長すぎます. 無視します : -Tmidi=x\r\n"), std::string::npos) << run.err;
  // SONG1.MID, TINY1.MID and SONG1.STD are no longer taken by any row.
  EXPECT_NE(run.err.find("処理件数     : 13\r\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("\tMID\t"), std::string::npos);
}

}  // namespace
}  // namespace kavro
