#include "catalogue/catalogue_file.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "formats/catalogue.h"
#include "lha/directory.h"
#include "run/run_state.h"
#include "support/file_platform.h"
#include "support/lzh_builder.h"
#include "support/lzh_fixtures.h"
#include "support/music_files.h"
#include "support/run_program.h"
#include "support/run_state.h"
#include "support/temp_dir.h"

namespace kavro::formats {
namespace {

using catalogue::catalogue_archive;
using catalogue::catalogue_plain_file;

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
    run::run_settings.set_listing_format(1);
    run::current_dir_path = "/MUSIC/";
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

// A member stored with a folder is listed under its own name, the folder
// behind the archive's name in the location; from a type-1 name with a
// backslash or a "/", from a level-0 name, from a type-2 directory header.
TEST_F(ArchiveCatalogueTest, MemberFoldersFollowTheArchiveName) {
  const std::vector<uint8_t> rcp_bytes = music("SONG1.RCP");
  const std::string rcp = plain_listing("GRANDSLM.RCP", rcp_bytes);
  auto type1 = [&](int level, const std::string& name) {
    test::LzhHeader h = member("BASE", rcp_bytes, level);
    h.extended = {test::name_header(name)};
    return h;
  };
  test::LzhHeader directory = member("grandslm.rcp", rcp_bytes, 2);
  directory.extended.push_back({2, test::bytes_of("music\xff" "old\xff")});
  const struct {
    const char* what;
    test::LzhHeader header;
    std::string location;
  } cases[] = {
      {"type-1 name with a backslash, level 1", type1(1, "SONGS\\GRANDSLM.RCP"), "SONGS.LZH/SONGS/"},
      {"type-1 name with a slash, level 2", type1(2, "songs/sub/grandslm.rcp"), "SONGS.LZH/SONGS/SUB/"},
      {"level-0 name with a backslash", member("A\\GRANDSLM.RCP", rcp_bytes, 0), "SONGS.LZH/A/"},
      {"type-2 directory header", directory, "SONGS.LZH/MUSIC/OLD/"},
      {"at the top", member("GRANDSLM.RCP", rcp_bytes, 1), "SONGS.LZH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(archive_listing("SONGS.LZH", test::make_archive({c.header})), 1);
    EXPECT_EQ(platform_.out, in_archive(rcp, c.location));
  }
}

// Long names are tested against the rows whole; Shift_JIS names keep their
// second bytes (83 66 is no 83 46) and a second byte 5Ch separates nothing.
TEST_F(ArchiveCatalogueTest, MemberNamesAreKeptWhole) {
  const std::vector<uint8_t> rcp_bytes = music("SONG1.R36");
  const std::string kyoku_data = "\x8B\xC8\x83\x66\x81\x5B\x83\x5E.r36";  // 曲データ.r36
  const std::string song = "\x83\x5C\x83\x93\x83\x4F.R36";               // ソング.R36
  for (const std::string& name : {std::string("LongNamedYuno.r36"), kyoku_data, song}) {
    std::string upper = name;
    upper.replace(upper.size() - 3, 3, "R36");
    if (name[0] == 'L') upper = "LONGNAMEDYUNO.R36";
    const std::string expected = plain_listing(upper, rcp_bytes);
    ASSERT_NE(expected.find("\tRCM(ReComposer)\t"), std::string::npos) << expected;
    for (int level = 0; level <= 2; ++level) {
      SCOPED_TRACE(upper + " level " + std::to_string(level));
      EXPECT_EQ(archive_listing("JP.LZH", test::make_archive({member(name, rcp_bytes, level)})), 1);
      EXPECT_EQ(platform_.out, in_archive(expected, "JP.LZH"));
    }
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

  // SFX3000.EXE's first header lies past the 2048 bytes, and proves itself.
  std::vector<std::string> archives = {"SFX1500.EXE", "SFX3000.EXE"};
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

// A real self-extracting archive whose stub puts the first header at byte
// 22,961 is catalogued as an archive: its member is examined and counted,
// and so is the file inside that member, a compressed file.
// A plain file with a stray method text past 2048 bytes stays a plain file.
TEST(ArchiveCatalogueProgram, LongerStubsAreFound) {
  if (test::fixtures_dir().empty()) GTEST_SKIP() << "fixtures folder absent";
  test::TempDir dir;
  auto bytes = [](const std::string& path) {
    std::vector<uint8_t> b = test::read_host_file(path);
    return std::string(b.begin(), b.end());
  };
  dir.write("A.MID", bytes(test::fixtures_dir() + "/music/SONG1.MID"));
  dir.write("LH222SFX.EXE", bytes(test::fixtures_dir() + "/lzh/beyond/lh222_sfx.exe"));
  dir.write("STRAY.TXT", std::string(5000, 'x') + "-lh5- is a method" + std::string(100, '\0'));
  test::RunResult run = test::run_program(KAVRO_BIN, {"-F2", dir.path() + "/*.*"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(split_lines(run.out).size(), 1u) << run.out;
  // The folder's order is the system's; the member follows its archive.
  const std::regex progress(R"(\[[1-5]:A\.MID\]\r\n)"
                            R"(|\[[1-3]:LH222SFX\.EXE\]\r\n\[[2-4]:GPL-2\.GZ\]\r\n\[[3-5]:GPL-2\]\r\n)"
                            R"(|\[[1-5]:STRAY\.TXT\]\r\n)");
  const std::string err = run.err;
  EXPECT_EQ(std::distance(std::sregex_iterator(err.begin(), err.end(), progress), std::sregex_iterator()), 3) << err;
  // The member is a compressed file, entered in turn: 総ファイル数 : 5
  EXPECT_NE(err.find("\x91\x8D\x83\x74\x83\x40\x83\x43\x83\x8B\x90\x94 : 5\r\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace kavro::formats
