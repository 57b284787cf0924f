#include "formats/archive_catalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "formats/catalogue.h"
#include "lha/directory.h"
#include "scan/walk.h"
#include "support/file_platform.h"
#include "support/lzh_builder.h"
#include "support/lzh_fixtures.h"
#include "support/run_program.h"
#include "support/run_state.h"

namespace kavro::formats {
namespace {

// --- the members of an archive in the catalogue ----------------------------

constexpr char kLabel[] = "(no label)";

std::vector<uint8_t> music(const std::string& name) {
  return test::read_host_file(test::fixtures_dir() + "/music/" + name);
}

test::LzhHeader member(const std::string& name, const std::vector<uint8_t>& data, int level = 1) {
  return test::named_header(level, name, data);
}

// The tab listing of one plain file, and of the members of one archive, in
// the folder /MUSIC/ of a file platform.
class ArchiveCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::fixtures_dir().empty()) GTEST_SKIP() << "fixtures folder absent";
    test::reset_run_state();
    driver::run_settings.set_listing_format(1);
    scan::current_dir_path = "/MUSIC/";
  }
  void TearDown() override { test::reset_run_state(); }

  std::string plain_listing(const std::string& name, const std::vector<uint8_t>& bytes) {
    platform_.add_file("/MUSIC/" + name, bytes);
    platform_.out.clear();
    EXPECT_EQ(catalogue_plain_file(kLabel, name), 1) << name;
    return platform_.out;
  }
  int archive_listing(const std::string& name, const std::vector<uint8_t>& bytes) {
    platform_.add_file("/MUSIC/" + name, bytes);
    platform_.out.clear();
    return catalogue_archive(kLabel, name);
  }
  // A plain file's line as the line of a member of /MUSIC/<archive>.
  static std::string in_archive(std::string line, const std::string& archive) {
    const std::string plain_location = "\t/MUSIC/\r\n";
    EXPECT_EQ(line.substr(line.size() - plain_location.size()), plain_location);
    return line.substr(0, line.size() - 2) + archive + "\r\n";
  }

  test::FilePlatform platform_;
};

TEST_F(ArchiveCatalogueTest, MembersAreListedLikePlainFiles) {
  const std::string midi = plain_listing("SONG1.MID", music("SONG1.MID"));
  const std::string rcp = plain_listing("SONG2.RCP", music("SONG1.RCP"));
  ASSERT_NE(midi.find("\tStanderd Midi File\t"), std::string::npos) << midi;
  ASSERT_NE(rcp.find("\tRCM(ReComposer)\t"), std::string::npos) << rcp;
  for (int level = 0; level <= 2; ++level) {
    SCOPED_TRACE(level);
    const int count = archive_listing(
        "SONGS.LZH", test::make_archive({member("song1.mid", music("SONG1.MID"), level),
                                         member("SONG2.RCP", music("SONG1.RCP"), level),
                                         member("README.TXT", music("README1.DOC"), level)}));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(platform_.out, in_archive(midi, "SONGS.LZH") + in_archive(rcp, "SONGS.LZH"));
  }
}

TEST_F(ArchiveCatalogueTest, MembersThatCannotBeReadArePassedOver) {
  const std::string rcp = plain_listing("SONG1.RCP", music("SONG1.RCP"));
  test::LzhHeader unknown = member("SONG1.MID", music("SONG1.MID"));
  unknown.method = "-lh7-";
  test::LzhHeader capitals = member("SONG2.MID", music("SONG1.MID"));
  capitals.method = "-LH0-";
  EXPECT_EQ(archive_listing("A.LZH", test::make_archive({unknown, member("SONG1.RCP", music("SONG1.RCP")), capitals})),
            1);
  EXPECT_EQ(platform_.out, in_archive(rcp, "A.LZH"));
  // Only the member read is examined.
  EXPECT_EQ(platform_.err, "[1:SONG1.RCP]\r\n");
}

TEST_F(ArchiveCatalogueTest, NoMusicNoEntries) {
  EXPECT_EQ(archive_listing("A.LZH", test::make_archive({member("README.DOC", music("README1.DOC")),
                                                         member("NOTMIDI1.MID", music("NOTMIDI1.MID"))})),
            0);
  EXPECT_EQ(platform_.out, "");
}

// Its magic lies at offset 8: the first seek after the selection.
TEST_F(ArchiveCatalogueTest, MagicAfterTheStartOfTheMember) {
  const std::string mm3 = plain_listing("SONG.MM3", music("SONG1.MM3"));
  ASSERT_NE(mm3.find("\tMicro Musician\t"), std::string::npos);
  EXPECT_EQ(archive_listing("A.LZH", test::make_archive({member("SONG.MM3", music("SONG1.MM3"))})), 1);
  EXPECT_EQ(platform_.out, in_archive(mm3, "A.LZH"));
}

// The spare rows read no magic: they accept a member whose field text is
// still empty, that is, only one that no member before it has filled.
TEST_F(ArchiveCatalogueTest, TheFieldTextIsSharedByTheMembers) {
  const std::string dummy = plain_listing("DUMY.TXT", test::bytes_of("anything"));
  ASSERT_NE(dummy.find("\tRCM(ReComposer)\t(no information)\t"), std::string::npos) << dummy;
  ASSERT_NE(dummy.find("\t(no title)\t"), std::string::npos) << dummy;
  EXPECT_EQ(archive_listing("A.LZH", test::make_archive({member("DUMY.TXT", test::bytes_of("anything"))})), 1);
  EXPECT_EQ(platform_.out, in_archive(dummy, "A.LZH"));

  const std::string midi = plain_listing("SONG1.MID", music("SONG1.MID"));
  EXPECT_EQ(archive_listing("B.LZH", test::make_archive({member("SONG1.MID", music("SONG1.MID")),
                                                         member("DUMY.TXT", test::bytes_of("anything"))})),
            1);
  EXPECT_EQ(platform_.out, in_archive(midi, "B.LZH"));
}

// Between the walk's look at the file and the cataloguing, the archive may
// have gone or changed: whatever members can still be read are listed, and
// nothing is read from a file that is not open or holds no header.
TEST_F(ArchiveCatalogueTest, AnArchiveThatChangedSinceTheWalk) {
  const std::string midi = plain_listing("SONG1.MID", music("SONG1.MID"));
  platform_.out.clear();
  EXPECT_EQ(catalogue_archive(kLabel, "GONE.LZH"), 0);
  EXPECT_EQ(platform_.out, "");
  // ファイルを開けません : /MUSIC/GONE.LZH (No such file or directory)
  EXPECT_EQ(platform_.err, "\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8AJ\x82\xAF\x82\xDC\x82\xB9\x82\xF1"
                           " : /MUSIC/GONE.LZH (No such file or directory)\r\n");

  // The first header fails to be found because its stub has grown, and it
  // begins exactly where the scan gave up.
  std::vector<uint8_t> late(2050, 'x');
  std::vector<uint8_t> archive = test::make_archive({member("SONG1.MID", music("SONG1.MID"))});
  late.insert(late.end(), archive.begin(), archive.end());
  EXPECT_EQ(archive_listing("LATE.LZH", late), 0);
  EXPECT_EQ(platform_.out, "");

  // A damaged second header: the first member is still there.
  std::vector<uint8_t> damaged = test::make_archive({member("SONG1.MID", music("SONG1.MID")), member("X", {1, 2})});
  damaged.resize(damaged.size() - 10);
  EXPECT_EQ(archive_listing("BROKEN.LZH", damaged), 1);
  EXPECT_EQ(platform_.out, in_archive(midi, "BROKEN.LZH"));
}

TEST_F(ArchiveCatalogueTest, NoMemoryForTheEntryEndsTheRun) {
  platform_.add_file("/MUSIC/A.LZH", test::make_archive({member("SONG1.MID", music("SONG1.MID"))}));
  set_work_allocator([](size_t) -> void* { return nullptr; });
  // メモリが足りませんでした.
  EXPECT_EXIT(catalogue_archive(kLabel, "A.LZH"), ::testing::ExitedWithCode(1),
              "\x83\x81\x83\x82\x83\x8A\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\\.");
  set_work_allocator(nullptr);
}

// --- the program over the fixtures -------------------------------------------

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Progress lines for the names, numbered on from `first`.
std::string renumbered(const std::vector<std::string>& names, size_t first) {
  std::string lines;
  for (const std::string& name : names) lines += "[" + std::to_string(++first) + ":" + name + "\r\n";
  return lines;
}

std::string without_location(const std::string& line) { return line.substr(0, line.rfind('\t') + 1); }
std::string location(const std::string& line) { return line.substr(line.rfind('\t') + 1); }

// Every made archive holds the files of the music folder; the listing of an
// archive is the folder's, but for the location, which names the archive.
TEST(ArchiveCatalogueProgram, ArchivesListWhatTheFolderLists) {
  if (test::fixtures_dir().empty()) GTEST_SKIP() << "fixtures folder absent";
  const std::string root = test::fixtures_dir();
  test::RunResult folder = test::run_program(KAVRO_BIN, {"-F2", root + "/music/*.*"});
  ASSERT_EQ(folder.status, 0) << folder.err;
  const std::vector<std::string> plain = split_lines(folder.out);
  ASSERT_EQ(plain.size(), 16u);
  const std::string folder_location = location(plain[0]);
  ASSERT_EQ(folder_location.substr(folder_location.size() - 6), "MUSIC/");
  for (const std::string& line : plain) EXPECT_EQ(location(line), folder_location);
  const std::string made_location = folder_location.substr(0, folder_location.size() - 6) + "LZH/MADE/";
  // The folder's progress lines, one per file, and their count.
  std::vector<std::string> folder_progress;
  for (const std::string& line : split_lines(folder.err))
    if (line.rfind("[", 0) == 0) folder_progress.push_back(line.substr(line.find(':') + 1));
  const size_t folder_files = folder_progress.size();
  ASSERT_EQ(folder_files, 18u);

  std::vector<std::string> archives = {"SFX1500.EXE"};
  for (const char* method : {"LH0", "LZ4", "LH1", "LH4", "LH5", "LZ5", "LZS"})
    for (const char* level : {"0", "1", "2"}) archives.push_back(std::string("M_") + method + "_H" + level + ".LZH");
  for (const std::string& archive : archives) {
    SCOPED_TRACE(archive);
    test::RunResult run = test::run_program(KAVRO_BIN, {"-F2", root + "/lzh/made/" + archive});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = split_lines(run.out);
    ASSERT_EQ(lines.size(), plain.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(without_location(lines[i]), without_location(plain[i]));
      EXPECT_EQ(location(lines[i]), made_location + archive);
    }
    // The archive and each of its members are examined: one more than the
    // folder's files, the members in the folder's order behind the archive.
    const std::string counted = "[1:" + archive + "]\r\n" + renumbered(folder_progress, 1) +
                                "\x8F\x88\x97\x9D\x8C\x8F\x90\x94     : 16\r\n"  // 処理件数     : 16
                                "\x91\x8D\x83\x74\x83\x40\x83\x43\x83\x8B\x90\x94 : " +  // 総ファイル数 :
                                std::to_string(folder_files + 1) + "\r\n";
    const size_t first = run.err.find("[1:");
    ASSERT_NE(first, std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(first, counted.size()), counted);
  }
}

// Members of methods outside the nine are passed over: only TINY1.MID, which
// the encoder stored, is left. A stub too long for the scan makes a plain file.
TEST(ArchiveCatalogueProgram, WhatIsNotReadIsNotListed) {
  if (test::fixtures_dir().empty()) GTEST_SKIP() << "fixtures folder absent";
  const std::string made = test::fixtures_dir() + "/lzh/made/";
  for (const char* archive : {"M_LH6_H1.LZH", "M_LH7_H2.LZH"}) {
    test::RunResult run = test::run_program(KAVRO_BIN, {"-F2", made + archive});
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> lines = split_lines(run.out);
    ASSERT_EQ(lines.size(), 1u) << archive;
    EXPECT_EQ(lines[0].rfind("TINY1\tMID\t6\t", 0), 0u) << lines[0];
  }
  test::RunResult plain = test::run_program(KAVRO_BIN, {"-F2", made + "SFX3000.EXE"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, "");
  EXPECT_NE(plain.err.find("[1:SFX3000.EXE]\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kavro::formats
