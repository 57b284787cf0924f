// The options that lzhdump and imgdump share: --help, --version, --utf8 and
// --sjis, and an unknown option reported as one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/image_music.h"
#include "support/lzh_builder.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

namespace kavro {
namespace {

const std::string kCommonOptions =
    "       --utf8   write UTF-8 (the default on a UTF-8 terminal), --sjis Shift_JIS\r\n"
    "       --help   this text, --version the version\r\n";

struct ToolCase {
  const char* program;
  const char* name;
  std::string usage;  // as written
};

const ToolCase kTools[] = {
    {LZHDUMP_BIN, "lzhdump",
     "usage: lzhdump ARCHIVE             list the members of an LHA archive\r\n"
     "       lzhdump ARCHIVE N [OFFSET]  write the bytes of member N (from 1),\r\n"
     "                                   from OFFSET on when given\r\n"},
    {IMGDUMP_BIN, "imgdump",
     "usage: imgdump IMAGE                   list the disks and volumes of a disk image\r\n"
     "       imgdump IMAGE :N:               list the files of volume N (\":\" when there is one)\r\n"
     "       imgdump IMAGE :N:/FOLDER/FILE   write the bytes of one file\r\n"},
};

TEST(ToolOptions, HelpVersionAndUnknownOptions) {
  for (const ToolCase& tool : kTools) {
    SCOPED_TRACE(tool.name);
    test::RunResult help = test::run_program(tool.program, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, tool.usage + kCommonOptions);
    EXPECT_EQ(help.err, "");
    test::RunResult version = test::run_program(tool.program, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with(std::string(tool.name) + " (kavro 1.22B, build ")) << version.out;
    EXPECT_TRUE(version.out.ends_with(")\r\n")) << version.out;
    for (const char* unknown : {"--frobnicate", "-x", "--HELP"}) {
      test::RunResult run = test::run_program(tool.program, {unknown, "file"});
      EXPECT_EQ(run.status, 2) << unknown;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, std::string(tool.name) + ": unknown option " + unknown + " (--help shows the usage)\r\n");
    }
    // A file named like an option is reached after "--".
    test::RunResult named = test::run_program(tool.program, {"--", "--help"});
    EXPECT_EQ(named.status, 1);
    EXPECT_TRUE(named.err.starts_with(std::string(tool.name) + ": --help: ")) << named.err;
  }
}

// The member's name is Shift_JIS (曲.MID): the listing shows it in UTF-8
// with --utf8 and on a UTF-8 terminal, as its own bytes otherwise.
TEST(ToolOptions, Utf8FollowsTheRuleOfTheProgram) {
  test::TempDir folder;
  const std::string sjis_name = "\x8B\xC8.MID";
  std::vector<uint8_t> lzh = test::make_archive({test::named_header(1, sjis_name, test::bytes_of("data"))});
  folder.write("a.lzh", std::string(lzh.begin(), lzh.end()));
  const std::string path = folder.path() + "/a.lzh";
  EXPECT_NE(test::run_program(LZHDUMP_BIN, {path}).out.find(sjis_name + "\r\n"), std::string::npos);
  EXPECT_NE(test::run_program(LZHDUMP_BIN, {"--utf8", path}).out.find("曲.MID\r\n"), std::string::npos);
  // The member's bytes are never converted.
  EXPECT_EQ(test::run_program(LZHDUMP_BIN, {"--utf8", path, "1"}).out, "data");

  setenv("LC_ALL", "C.UTF-8", 1);
  test::PtySession session;
  bool started = session.start_program(LZHDUMP_BIN, {path}, folder.path());
  test::PtySession sjis_session;
  bool sjis_started = sjis_session.start_program(LZHDUMP_BIN, {"--sjis", path}, folder.path());
  unsetenv("LC_ALL");
  ASSERT_TRUE(started && sjis_started) << "no pseudo-terminal";
  EXPECT_EQ(session.wait(10000), 0);
  EXPECT_NE(session.transcript().find("曲.MID\r"), std::string::npos) << session.transcript();
  EXPECT_EQ(sjis_session.wait(10000), 0);
  EXPECT_NE(sjis_session.transcript().find(sjis_name + "\r"), std::string::npos) << sjis_session.transcript();

  // imgdump: the volume label 音楽 of a floppy.
  test::Bytes floppy = test::music_floppy(1, "\x89\xB9\x8A\x79");
  folder.write("f.fdi", std::string(floppy.begin(), floppy.end()));
  const std::string image = folder.path() + "/f.fdi";
  EXPECT_NE(test::run_program(IMGDUMP_BIN, {image}).out.find("label \x89\xB9\x8A\x79\r\n"), std::string::npos);
  EXPECT_NE(test::run_program(IMGDUMP_BIN, {"--utf8", image}).out.find("label 音楽\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kavro
