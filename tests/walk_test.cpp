#include "scan/walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run_state.h"
#include "support/fake_volume.h"
#include "support/lzh_builder.h"
#include "support/run_program.h"
#include "support/run_state.h"
#include "support/shell_run.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

namespace kavro::scan {
namespace {

using platform::kAttrDirectory;
using platform::kAttrHidden;
using platform::kAttrReadOnly;
using platform::kAttrSystem;

const std::string kNothingFound = "対象ファイルがありませんでした.\n";

TEST(WalkTexts, ConvertToTheirReadableForm) {
  const std::vector<std::string> expected = {
      "処理件数     : %d\n",
      "総ファイル数 : %d\n",
      "ディレクトリを読めません : %s (%s)\n",
  };
  test::expect_readable_texts(walk_texts(), expected);
}

// The walk on the fake volume: /MUSIC holds files, plain directories and
// directories with other attribute bits, in this directory order.
class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_run_state();
    fake.volume.add_file("/MUSIC/A.MID", "a");
    fake.volume.add_directory("/MUSIC/SUB");
    fake.volume.add_file("/MUSIC/SUB/B.MID", "b");
    fake.volume.add_directory("/MUSIC/SUB/DEEP");
    fake.volume.add_file("/MUSIC/SUB/DEEP/C.RCP", "c");
    fake.volume.add_file("/MUSIC/SUB/D.TXT", "d");
    fake.volume.add_directory("/MUSIC/RO", kAttrDirectory | kAttrReadOnly);
    fake.volume.add_file("/MUSIC/RO/HIDDEN.MID", "");
    fake.volume.add_directory("/MUSIC/HID", kAttrDirectory | kAttrHidden);
    fake.volume.add_directory("/MUSIC/SYS.MID", kAttrDirectory | kAttrSystem);
    fake.volume.add_directory("/MUSIC/X.MID");
    fake.volume.add_file("/MUSIC/X.MID/E.MID", "e");
    fake.volume.add_file("/MUSIC/Z.MID", "z");
  }
  // The progress lines and the end of a walk with these arguments.
  std::string walk(const std::vector<std::string>& arguments) {
    EXPECT_EQ(test::parse_arguments(arguments), 0);
    fake.volume.err.clear();
    run_scan();
    return test::sjis_to_utf8(fake.volume.err);
  }
  test::ScopedFakeVolume fake;
};

TEST_F(WalkTest, SubdirectoriesAreWalkedDepthFirstWhereTheSearchMeetsThem) {
  // Entries after a subdirectory are still found under /MUSIC/, numbered on.
  EXPECT_EQ(walk({"-S", "/music/*.*"}),
            "[1:A.MID]\r\n[2:B.MID]\r\n[3:C.RCP]\r\n[4:D.TXT]\r\n[5:RO]\r\n[6:HID]\r\n[7:SYS.MID]\r\n"
            "[8:E.MID]\r\n[9:Z.MID]\r\n" + test::sjis_to_utf8(test::as_written(kNothingFound)));
  EXPECT_EQ(run::total_files, 9);
  EXPECT_EQ(run::current_dir_path, "/MUSIC/");
}

// With -S every folder below is walked, whatever its name; the pattern
// selects the files (and the odd directories numbered as files) in each.
TEST_F(WalkTest, EveryFolderIsWalkedAndThePatternSelectsFiles) {
  EXPECT_EQ(walk({"-S", "/music/*.MID"}), "[1:A.MID]\r\n[2:B.MID]\r\n[3:SYS.MID]\r\n[4:E.MID]\r\n[5:Z.MID]\r\n" +
                                               test::sjis_to_utf8(test::as_written(kNothingFound)));
  run::total_files = 0;
  EXPECT_EQ(walk({"-S", "/music/C.RCP"}), "[1:C.RCP]\r\n" + test::sjis_to_utf8(test::as_written(kNothingFound)));
}

TEST_F(WalkTest, WithoutSubdirectoriesOnlyOddDirectoriesAreNumberedAsFiles) {
  EXPECT_EQ(walk({"/music/*.*"}), "[1:A.MID]\r\n[2:RO]\r\n[3:HID]\r\n[4:SYS.MID]\r\n[5:Z.MID]\r\n" +
                                      test::sjis_to_utf8(test::as_written(kNothingFound)));
}

TEST_F(WalkTest, DotEntriesOfEachSubdirectoryAreSkipped) {
  platform::SearchRecord record;
  ASSERT_TRUE(fake.volume.find_first("/MUSIC/SUB/*.*", platform::kAttrAll, record));
  EXPECT_EQ(record.found.name, ".");
  // Were "." or ".." walked, the first test would never end; here they are
  // not even numbered as files.
  EXPECT_EQ(walk({"/music/sub/*.*"}), "[1:B.MID]\r\n[2:D.TXT]\r\n" +
                                          test::sjis_to_utf8(test::as_written(kNothingFound)));
}

TEST_F(WalkTest, ASearchThatFindsNothingEndsTheLevel) {
  EXPECT_EQ(walk({"-S", "/music/*.XYZ"}), test::sjis_to_utf8(test::as_written(kNothingFound)));
  EXPECT_EQ(run::total_files, 0);
}

TEST_F(WalkTest, ADirectoryThatCannotBeReadIsNamedAndPassedOver) {
  fake.volume.add_fault({test::FakeOperation::kSearch, "/MUSIC/SUB/", 11, 1});
  EXPECT_EQ(walk({"-S", "/music/*.*"}),
            "[1:A.MID]\r\nディレクトリを読めません : /MUSIC/SUB/ (Input/output error)\r\n[2:RO]\r\n[3:HID]\r\n"
            "[4:SYS.MID]\r\n[5:E.MID]\r\n[6:Z.MID]\r\n" + test::sjis_to_utf8(test::as_written(kNothingFound)));
}

TEST_F(WalkTest, ClassifyEntryLooksInTheCurrentDirectory) {
  run::current_dir_path = "/MUSIC/";
  struct Case { const char* name; int kind; } cases[] = {
      {"A.MID", kIsPlainFile}, {"RO", kIsPlainFile}, {"GONE.MID", kNotFound}, {"B.MID", kNotFound}};
  for (const auto& c : cases) EXPECT_EQ(classify_entry(c.name), c.kind) << c.name;
  run::current_dir_path = "/MUSIC/SUB/";
  EXPECT_EQ(classify_entry("B.MID"), kIsPlainFile);
}

TEST_F(WalkTest, ProgressNamesLoseTheirControlBytes) {
  // The fake keeps 8.3 names; a control byte inside one is still a byte of it.
  fake.volume.add_file("/CTL/A\x1b" "B.MID", "");
  EXPECT_EQ(walk({"/ctl/*.*"}), "[1:A B.MID]\r\n" + test::sjis_to_utf8(test::as_written(kNothingFound)));
}

// Music files, a text file and an archive, one of them below: every file is
// counted once, the archive too, and every entry written is counted, each of
// the archive's recognised members among them.
TEST(WalkCounts, EntriesAndFilesExamined) {
  test::ScopedFakeVolume fake;
  test::reset_run_state();
  using namespace std::string_literals;
  const std::string midi = "MThd\0\0\0\x06\0\x01\0\x01\x01\xE0MTrk\0\0\0\x07\0\xFF\x03\x03" "ABC"s;
  const std::string rcp = "RCM-PC98V2.0" + std::string(20, '\0') + "RCP title" + std::string(60, ' ');
  auto member = [](const std::string& name, const std::string& data) {
    test::LzhHeader h;
    h.level = 1;
    h.name = name;
    h.data = test::bytes_of(data);
    return h;
  };
  std::vector<uint8_t> pack = test::make_archive(
      {member("IN.MID", midi), member("README.TXT", "text"), member("IN.RCP", rcp)});
  fake.volume.add_file("/COUNT/ONE.MID", midi);
  fake.volume.add_file("/COUNT/SUB/TWO.RCP", rcp);
  fake.volume.add_file("/COUNT/NOTE.TXT", "text");
  fake.volume.add_file("/COUNT/PACK.LZH", std::string(pack.begin(), pack.end()));
  ASSERT_EQ(test::parse_arguments({"-S", "-F2", "/count/*.*"}), 0);
  fake.volume.err.clear();
  run_scan();
  EXPECT_EQ(test::sjis_to_utf8(fake.volume.err),
            "[1:ONE.MID]\r\n[2:TWO.RCP]\r\n[3:NOTE.TXT]\r\n[4:PACK.LZH]\r\n"
            "[5:IN.MID]\r\n[6:README.TXT]\r\n[7:IN.RCP]\r\n"
            "処理件数     : 4\r\n総ファイル数 : 7\r\n");
  EXPECT_EQ(fake.volume.out,
            "ONE\tMID\t" + std::to_string(midi.size()) + "\tABC\tStanderd Midi File\tFormat 1\t(no label)\t/COUNT/\r\n"
            "TWO\tRCP\t" + std::to_string(rcp.size()) + "\tRCP title\tRCM(ReComposer)\tVersion 2.0-2.5f\t(no label)\t"
            "/COUNT/SUB/\r\n"
            // Behind the subdirectory the walk is back in /COUNT/.
            "IN\tMID\t" + std::to_string(midi.size()) + "\tABC\tStanderd Midi File\tFormat 1\t(no label)\t/COUNT/PACK.LZH\r\n"
            "IN\tRCP\t" + std::to_string(rcp.size()) + "\tRCP title\tRCM(ReComposer)\tVersion 2.0-2.5f\t(no label)\t"
            "/COUNT/PACK.LZH\r\n");
}

TEST(ClosingCounts, CountsPastSixteenBitsStayPositive) {
  test::ScopedFakeVolume fake;
  run::total_files = 70000;
  write_closing_counts(40000);
  EXPECT_EQ(test::sjis_to_utf8(fake.volume.err), "処理件数     : 40000\r\n総ファイル数 : 70000\r\n");
  run::total_files = 0;
}

// The walk's search stats each file once; the open that follows takes the
// size it found and asks the system no more (one stat per file, not two).
TEST(WalkSystemCalls, EachFileIsStatedOnce) {
  if (!test::have_program("strace")) GTEST_SKIP() << "strace is not installed";
  // The calls of the program's start (the locale, the search's folder) are
  // the same for both folders: the difference is what the files cost.
  auto stats_for = [](int files) {
    test::TempDir folder;
    folder.make_dir("songs");
    for (int i = 0; i < files; ++i) folder.write("songs/S" + std::to_string(i) + ".MID", std::string(5000, 'x'));
    std::string out;
    EXPECT_EQ(test::shell_run("cd " + test::shell_quote(folder.path()) +
                                  " && strace -f -qq -e trace=newfstatat,fstat,stat,lstat,statx -o calls " +
                                  test::shell_quote(KAVRO_BIN) + " -F2 'songs/*.*' >/dev/null 2>&1; grep -c stat calls",
                              out),
              0);
    return std::stoi(out);
  };
  constexpr int kFiles = 40;
  EXPECT_LE(stats_for(2 * kFiles) - stats_for(kFiles), kFiles);
}

}  // namespace
}  // namespace kavro::scan

namespace kavro::scan {
namespace {

// Lines of standard error that the walk itself writes: progress lines and
// notes about directories (the cataloguers may add notes of their own).
std::vector<std::string> walk_lines(const std::string& err) {
  std::vector<std::string> lines;
  std::string text = test::sjis_to_utf8(err);
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = text.substr(start, end - start);
    if (line.starts_with("[") || line.starts_with("ディレクトリ")) lines.push_back(line);
  }
  return lines;
}

// A real tree with the things a walk must survive: a link back up, a link
// that loops on itself, a FIFO, a file and a directory that cannot be read.
class RealTreeWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chmod(temp.path().c_str(), 0755);
    temp.write("music/a.mid", "not midi");
    temp.write("music/Sub/b.mid", "not midi");
    temp.write("music/Sub/Deep/c.rcp", "x");
    temp.write("music/z.mid", "not midi");
    temp.write("music/locked.mid", "not midi");
    temp.write("music/Closed/x.mid", "not midi");
    std::string music = temp.path() + "/music/";
    ASSERT_EQ(symlink("..", (music + "Sub/loop").c_str()), 0);
    ASSERT_EQ(symlink("self", (music + "self").c_str()), 0);
    ASSERT_EQ(mkfifo((music + "pipe").c_str(), 0644), 0);
    ASSERT_EQ(chmod((music + "locked.mid").c_str(), 0), 0);
    ASSERT_EQ(chmod((music + "Closed").c_str(), 0), 0);
  }
  test::RunResult run(const std::vector<std::string>& arguments) {
    test::RunOptions options;
    options.directory = temp.path();
    options.as_unprivileged = true;  // so that the modes above hold
    return test::run_program(KAVRO_BIN, arguments, options);
  }
  test::TempDir temp;
};

TEST_F(RealTreeWalkTest, EveryHazardEndsCleanly) {
  test::RunResult result = run({"-S", "music/*.*"});
  if (result.status == 127) GTEST_SKIP() << "the program cannot be started as user nobody here";
  EXPECT_EQ(result.status, run::kUnreadableExitStatus) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(walk_lines(result.err),
            (std::vector<std::string>{"[1:A.MID]", "ディレクトリを読めません : MUSIC/CLOSED/ (Permission denied)",
                                      "[2:LOCKED.MID]", "[3:B.MID]", "[4:C.RCP]", "[5:Z.MID]"}));
  EXPECT_TRUE(result.err.ends_with(test::as_written(kNothingFound)));
}

TEST_F(RealTreeWalkTest, AFifoNamedDirectlyIsNotFound) {
  test::RunResult result = run({"music/PIPE"});
  if (result.status == 127) GTEST_SKIP() << "the program cannot be started as user nobody here";
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(walk_lines(result.err), std::vector<std::string>{});
}

}  // namespace
}  // namespace kavro::scan
