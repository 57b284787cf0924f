// The run sequence, in process on the fake volume and as the built program.
#include "driver/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_volume.h"
#include "support/host_files.h"
#include "support/run_program.h"
#include "support/run_state.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

namespace kavro::driver {
namespace {

const std::string kBanner = "<ESC>[2J<ESC>[>5hMusic File Database KAVRO version 1.22B -- kavro for POSIX hosts\n";

using test::run_in_process;

TEST(RunProgram, NoArgumentWritesTheUsageAndEndsWithStatusOne) {
  // Standard error is no terminal here: the usage text comes without the
  // screen sequences.
  std::string expected = test::as_written(test::without_screen_control(test::golden("usage.txt")));
  const std::vector<std::vector<std::string>> cases = {{}, {"-H"}, {"-?"}, {"/h"}, {"-O"}, {"-S", "-C"}};
  for (const auto& arguments : cases) {
    test::RunResult run = test::run_program(KAVRO_BIN, arguments);
    EXPECT_EQ(run.status, 1) << ::testing::PrintToString(arguments);
    EXPECT_EQ(run.err, expected) << ::testing::PrintToString(arguments);
    EXPECT_EQ(run.out, "");
  }
}

// A clone in a private folder (root's home, mode 0700) run as root: a run
// that drops to user nobody still starts the program (it used to end with
// status 127, as nobody cannot enter the build folder).
TEST(RunProgram, AnUnprivilegedRunStartsAProgramInAPrivateFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "only root drops privileges";
  test::TempDir private_folder;  // made with mode 0700
  struct stat st;
  ASSERT_EQ(stat(private_folder.path().c_str(), &st), 0);
  ASSERT_EQ(st.st_mode & 0777, 0700u);
  std::string program = private_folder.path() + "/kavro";
  private_folder.write("kavro", test::read_host_text(KAVRO_BIN));
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  test::RunOptions options;
  options.as_unprivileged = true;
  options.directory = "/";
  test::RunResult run = test::run_program(program, {"-H"}, options);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("USAGE : KAVRO [ options ] path"), std::string::npos) << run.err;
}

TEST(RunProgram, AWalkThatListsNothingEndsWithStatusZero) {
  test::TempDir temp;
  temp.write("music/Song.mid", "RIFF");  // no format row accepts it
  temp.write("music/notes.txt", "x");
  test::RunOptions options;
  options.directory = temp.path();
  test::RunResult run = test::run_program(KAVRO_BIN, {"music/*.*"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  // No terminal: no screen sequences.
  const std::string banner = test::as_written(test::without_screen_control(kBanner));
  size_t after_label = run.err.find("\r\n", banner.size()) + 2;
  EXPECT_EQ(run.err.substr(0, after_label).find(banner), 0u);
  EXPECT_EQ(run.err.substr(after_label),
            test::as_written("検索パス     : MUSIC/\n対象ファイル : *.*\n[1:NOTES.TXT]\n[2:SONG.MID]\n"
                             "対象ファイルがありませんでした.\n"));
}

TEST(RunProgram, InProcessRunWritesBannerLinesAndCursorOn) {
  test::ScopedFakeVolume fake;
  test::reset_run_state();
  fake.volume.set_label("KAVRO");
  fake.volume.add_file("/MUSIC/SONG.MID", "RIFF");  // no format row accepts it
  EXPECT_EQ(run_in_process({"/music/*.mid"}), 0);
  EXPECT_EQ(fake.volume.err, test::as_written(kBanner + "ラベル : KAVRO\n検索パス     : /MUSIC/\n"
                                                        "対象ファイル : *.MID\n[1:SONG.MID]\n"
                                                        "対象ファイルがありませんでした.\n<ESC>[>5l"));
}

TEST(RunProgram, WithoutWorkingMemoryOnlyAOneLineMessageAndStatusThree) {
  test::ScopedFakeVolume fake;
  set_working_memory_source([](size_t) -> void* { return nullptr; });
  int status = run_in_process({"*.*"});
  set_working_memory_source(nullptr);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(fake.volume.err, test::as_written("作業用のメモリを確保できませんでした.\n"));
}

TEST(RunProgram, StandardOutputThatCannotBeWrittenEndsWithStatusOne) {
  test::ScopedFakeVolume fake;
  test::reset_run_state();
  fake.volume.standard_output_fails = true;
  EXPECT_EQ(run_in_process({"/*.*"}), 1);
  std::string err = test::sjis_to_utf8(fake.volume.err);
  EXPECT_TRUE(err.ends_with("対象ファイルがありませんでした.\r\n書き込めません : 標準出力 (Broken pipe)\r\n\x1b[>5l"))
      << err;
}

}  // namespace
}  // namespace kavro::driver
