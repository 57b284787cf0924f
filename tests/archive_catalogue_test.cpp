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
#include "support/music_files.h"
#include "support/lzh_fixtures.h"
#include "support/run_program.h"
#include "support/run_state.h"

namespace kavro::formats {
namespace {

class MemberByteSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LzhHeader whole;
    whole.name = "WHOLE.MID";
    whole.data = data_;
    test::LzhHeader cut;  // its data ends 4,900 bytes before its size
    cut.name = "CUT.MID";
    cut.data = test::pattern_bytes(100, 5);
    cut.unpacked_size = 5000;
    std::vector<uint8_t> bytes = test::make_archive({whole, cut});
    bytes.pop_back();
    platform_.add_file("A.LZH", bytes);
    ASSERT_EQ(lha::archive_open("A.LZH", directory_), lha::kArchiveOk);
    lha::archive_read_directory(directory_);
    ASSERT_EQ(directory_.member_count, 2u);
  }
  void TearDown() override { lha::archive_close(directory_); }

  test::FilePlatform platform_;
  lha::ArchiveDirectory directory_;
  std::unique_ptr<lha::MemberStream> stream_ = std::make_unique<lha::MemberStream>();
  const std::vector<uint8_t> data_ = test::pattern_bytes(50, 1);
};

TEST_F(MemberByteSourceTest, NothingIsReadBehindASeekBeyondTheEnd) {
  MemberByteSource source(*stream_);
  ASSERT_EQ(lha::archive_select_member(*stream_, directory_, 1), 0);
  source.restart();
  source.seek_to(10);
  EXPECT_EQ(source.next_byte(), data_[10]);
  source.seek_to(51);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(source.next_byte(), -1);
  EXPECT_EQ(source.tell(), 11u);  // the stream did not move
  source.seek_to(0x80000000u);
  EXPECT_EQ(source.next_byte(), -1);
  source.seek_to(50);  // the end itself is a valid place
  EXPECT_EQ(source.next_byte(), -1);
  source.seek_to(49);
  EXPECT_EQ(source.next_byte(), data_[49]);
  EXPECT_EQ(source.tell(), 50u);
  source.seek_to(0);
  EXPECT_EQ(source.next_byte(), data_[0]);
}

TEST_F(MemberByteSourceTest, ASeekPastTheEndOfTheDataFailsToo) {
  MemberByteSource source(*stream_);
  ASSERT_EQ(lha::archive_select_member(*stream_, directory_, 2), 0);
  source.restart();
  source.seek_to(200);
  EXPECT_EQ(source.next_byte(), -1);
  source.seek_to(99);
  EXPECT_EQ(source.next_byte(), test::pattern_bytes(100, 5)[99]);
  EXPECT_EQ(source.next_byte(), -1);
}

TEST_F(MemberByteSourceTest, ASelectionStartsAfresh) {
  MemberByteSource source(*stream_);
  ASSERT_EQ(lha::archive_select_member(*stream_, directory_, 1), 0);
  source.seek_to(60);
  ASSERT_EQ(lha::archive_select_member(*stream_, directory_, 1), 0);
  source.restart();
  EXPECT_EQ(source.tell(), 0u);
  EXPECT_EQ(source.next_byte(), data_[0]);
}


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
  unknown.method = "-lhd-";
  test::LzhHeader capitals = member("SONG2.MID", music("SONG1.MID"));
  capitals.method = "-LH0-";
  EXPECT_EQ(archive_listing("A.LZH", test::make_archive({unknown, member("SONG1.RCP", music("SONG1.RCP")), capitals})),
            1);
  EXPECT_EQ(platform_.out, in_archive(rcp, "A.LZH"));
  EXPECT_EQ(platform_.err, "");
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

// A later row that reads a member and does not accept it leaves the field
// text as the first rows left it: the spare rows decide as before.
TEST_F(ArchiveCatalogueTest, TheLaterRowsLeaveTheSharedFieldText) {
  const std::string midi = plain_listing("SONG1.MID", music("SONG1.MID"));
  for (const char* name : {"X.MDX", "X.S98", "X.M", "X.OPI", "X.MML", "X.G36"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(archive_listing("B.LZH", test::make_archive({member("SONG1.MID", music("SONG1.MID")),
                                                           member(name, test::bytes_of("S9\0\0no mark")),
                                                           member("DUMY.TXT", test::bytes_of("anything"))})),
              1);
    EXPECT_EQ(platform_.out, in_archive(midi, "B.LZH"));
  }
}

// The later rows read members as they read files: pointers, chains and
// searches over the member stream.
TEST_F(ArchiveCatalogueTest, TheLaterRowsInMembers) {
  using namespace std::string_literals;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"SONG.M", test::pmd("PMD title").bytes},
      {"SONG.OPI", test::fmp("FMP title\r\n\0"s)},
      {"SONG.S98", test::s98('3', "[S98]\xEF\xBB\xBFtitle="s + test::kUtf8Kyokumei + "\n\0"s)},
      {"SONG.MUB", test::mub("MUB8", "#title MUB title\r\n")},
      {"SONG.MDX", test::mdx("MDX title")},
      {"SONG.G36", test::rcp3("G36 title")},
  };
  std::string want;
  std::vector<test::LzhHeader> members;
  for (const auto& [name, bytes] : files) {
    want += in_archive(plain_listing(name, test::bytes_of(bytes)), "NEW.LZH");
    members.push_back(member(name, test::bytes_of(bytes)));
  }
  EXPECT_EQ(archive_listing("NEW.LZH", test::make_archive(members)), static_cast<int>(files.size()));
  EXPECT_EQ(platform_.out, want);
  EXPECT_NE(want.find(test::kSjisKyokumei), std::string::npos);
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

  std::vector<std::string> archives = {"SFX1500.EXE"};
  for (const char* method : {"LH0", "LZ4", "LH1", "LH4", "LH5", "LZ5", "LZS"})
    for (const char* level : {"0", "1", "2"}) archives.push_back(std::string("M_") + method + "_H" + level + ".LZH");
  archives.push_back("M_LH6_H1.LZH");
  archives.push_back("M_LH7_H2.LZH");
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
    // One archive, one file examined: 総ファイル数 : 1
    EXPECT_NE(run.err.find("[1:" + archive + "]\r\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("[2:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\x91\x8D\x83\x74\x83\x40\x83\x43\x83\x8B\x90\x94 : 1\r\n"), std::string::npos);
  }
}

// A stub too long for the scan makes a plain file.
TEST(ArchiveCatalogueProgram, WhatIsNotReadIsNotListed) {
  if (test::fixtures_dir().empty()) GTEST_SKIP() << "fixtures folder absent";
  const std::string made = test::fixtures_dir() + "/lzh/made/";
  test::RunResult plain = test::run_program(KAVRO_BIN, {"-F2", made + "SFX3000.EXE"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, "");
  EXPECT_NE(plain.err.find("[1:SFX3000.EXE]\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kavro::formats
