// Runs of the built kavro over archives made at test time by Debian's
// archivers from the music fixtures: every packing lists the same entries
// as the folder they were packed from, each at its whole chain of
// containers; a nested bomb ends with its note.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "run/run_state.h"
#include "support/fake_volume.h"
#include "support/host_files.h"
#include "support/music_files.h"
#include "support/run_program.h"
#include "support/run_state.h"
#include "support/saved_run_state.h"
#include "support/shell_run.h"
#include "support/sjis.h"
#include "support/temp_dir.h"
#include "support/tool_folder.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Each line with its location (the last field) `from` given as `to`.
std::vector<std::string> relocated(const std::vector<std::string>& lines, const std::string& from,
                                   const std::string& to) {
  std::vector<std::string> out;
  for (std::string line : lines) {
    const size_t tab = line.rfind('\t');
    if (tab != std::string::npos && line.compare(tab + 1, from.size(), from) == 0) {
      line = line.substr(0, tab + 1) + to + line.substr(tab + 1 + from.size());
    }
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The lines whose location (the last field) begins with `location`.
std::vector<std::string> lines_at(const std::vector<std::string>& lines, const std::string& location) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    const size_t tab = line.rfind('\t');
    if (tab != std::string::npos && line.compare(tab + 1, std::string::npos, location) == 0) out.push_back(line);
    if (tab != std::string::npos && line.compare(tab + 1, location.size() + 1, location + "\r") == 0) {
      out.push_back(line);
    }
  }
  return out;
}

class ArchiveEndToEnd : public test::ToolFolder {
 protected:
  void SetUp() override {
    if (!fs::is_directory(fs::path(KAVRO_FIXTURES_DIR) / "music")) GTEST_SKIP() << "fixtures folder absent";
    for (const char* tool : {"zip", "7zz", "gcab", "tar", "gzip", "xorriso"}) {
      if (!test::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    run("mkdir -p src/SONGS host && cp " + test::shell_quote(std::string(KAVRO_FIXTURES_DIR) + "/music/") +
        "* src/SONGS/");
  }

};

TEST_F(ArchiveEndToEnd, EveryPackingListsTheFoldersEntriesAtItsLocation) {
  // Two Japanese names beside the songs: 曲１.MID (Shift_JIS 8B C8 82 50)
  // as CP932 bytes in one ZIP and as UTF-8 (flagged) in another.
  const std::string song1 = test::read_host_text(std::string(KAVRO_FIXTURES_DIR) + "/music/SONG1.MID");
  dir_.write("utf8/\xE6\x9B\xB2\xEF\xBC\x91.MID", song1);
  dir_.write("cp932/\x8B\xC8\x82\x50.MID", song1);
  run("cd src && zip -q -r ../host/DEFLATE.ZIP SONGS && zip -q -0 -r ../host/STORED.ZIP SONGS"
      " && 7zz a -bd ../host/SONGS.7Z SONGS >/dev/null && gcab -z -c ../host/SONGS.CAB SONGS/*"
      " && tar czf ../host/SONGS.TGZ SONGS && xorriso -as mkisofs -quiet -J -R -o ../host/SONGS.ISO ."
      " && gzip -c SONGS/SONG1.MID > ../host/SONG1.MID.GZ");
  run("cd cp932 && LC_ALL=C zip -q ../host/CP932.ZIP *.MID");
  run("cd utf8 && 7zz a -bd -tzip -mcu=on ../host/UTF8.ZIP . >/dev/null");

  const test::RunResult plain = kavro("src/SONGS/*.*");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::vector<std::string> songs = sorted_lines(plain.out);
  ASSERT_EQ(songs.size(), 16u);
  const test::RunResult japanese = kavro("utf8/*.*");
  ASSERT_EQ(japanese.status, 0);
  const std::vector<std::string> named = sorted_lines(japanese.out);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].substr(0, 6), "\x8B\xC8\x82\x50\tM");

  const test::RunResult archives = kavro("host/*.*");
  EXPECT_EQ(archives.status, 0) << test::sjis_to_utf8(archives.err);
  const std::vector<std::string> listed = sorted_lines(archives.out);
  for (const char* archive : {"DEFLATE.ZIP", "STORED.ZIP", "SONGS.7Z", "SONGS.CAB", "SONGS.TGZ", "SONGS.ISO"}) {
    const std::string location = std::string("HOST/") + archive + "/SONGS/";
    EXPECT_EQ(lines_at(listed, location), relocated(songs, "SRC/SONGS/", location)) << archive;
  }
  // The one file of a compressed file, named after it, at its location.
  std::vector<std::string> midi;
  for (const std::string& line : songs) {
    if (line.rfind("SONG1\tMID\t", 0) == 0) midi.push_back(line);
  }
  EXPECT_EQ(lines_at(listed, "HOST/SONG1.MID.GZ"), relocated(midi, "SRC/SONGS/", "HOST/SONG1.MID.GZ"));
  EXPECT_EQ(lines_at(listed, "HOST/CP932.ZIP"), relocated(named, "UTF8/", "HOST/CP932.ZIP"));
  EXPECT_EQ(lines_at(listed, "HOST/UTF8.ZIP"), relocated(named, "UTF8/", "HOST/UTF8.ZIP"));
  EXPECT_EQ(listed.size(), 6 * songs.size() + 3);
  // Every container and every file in it is counted: 8 archives and a
  // compressed file, 6 x 18 + 3 files inside ("処理件数     : 99",
  // "総ファイル数 : 120").
  EXPECT_NE(archives.err.find("\r\n\x8F\x88\x97\x9D\x8C\x8F\x90\x94     : 99\r\n"
                              "\x91\x8D\x83\x74\x83\x40\x83\x43\x83\x8B\x90\x94 : 120\r\n"),
            std::string::npos)
      << test::sjis_to_utf8(archives.err);
}

// Songs named in lower and mixed case, as Linux archivers store them, are
// listed from every container as the same files are listed from a folder
// of the host (whose names are upper-cased before the rows see them).
TEST_F(ArchiveEndToEnd, LowerAndMixedCaseNamesAreListedAsOnTheHost) {
  if (!test::have_program("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
  run("mkdir -p case && cp src/SONGS/SONG1.MID case/song7.mid && cp src/SONGS/SONG1.RCP case/Song7.rcp"
      " && cp src/SONGS/BAL1_1.SNG case/BAL1_7.SNG");
  run("cd case && zip -q ../host/CASE.ZIP * && 7zz a -bd ../host/CASE.7Z . >/dev/null"
      " && tar czf ../host/CASE.TGZ * && genisoimage -quiet -J -R -o ../host/CASE.ISO .");
  const test::RunResult plain = kavro("case/*.*");
  ASSERT_EQ(plain.status, 0) << test::sjis_to_utf8(plain.err);
  const std::vector<std::string> songs = sorted_lines(plain.out);
  ASSERT_EQ(songs.size(), 3u) << plain.out;
  const test::RunResult archives = kavro("host/*.*");
  EXPECT_EQ(archives.status, 0) << test::sjis_to_utf8(archives.err);
  const std::vector<std::string> listed = sorted_lines(archives.out);
  for (const char* archive : {"CASE.ZIP", "CASE.7Z", "CASE.TGZ", "CASE.ISO"}) {
    const std::string location = std::string("HOST/") + archive;
    EXPECT_EQ(lines_at(listed, location), relocated(songs, "CASE/", location)) << archive;
  }
  EXPECT_EQ(listed.size(), 4 * songs.size()) << archives.out;
}

// A ZIP whose tail is cut, and one whose central directory lists nothing:
// the songs their local headers give are listed as from the intact ZIP,
// then the note of the damage, and the run ends with status 4.
TEST_F(ArchiveEndToEnd, ZipWithoutItsCentralDirectoryListsItsSongs) {
  run("cd src && zip -q -r ../host/WHOLE.ZIP SONGS");
  const std::string whole = test::read_host_text(dir_.path() + "/host/WHOLE.ZIP");
  const size_t directory = whole.find("PK\x01\x02");
  ASSERT_NE(directory, std::string::npos);
  std::string end_record("PK\x05\x06", 4);
  end_record += std::string(12, '\0');
  for (int shift = 0; shift < 32; shift += 8) end_record += static_cast<char>((directory >> shift) & 0xFF);
  end_record += std::string(2, '\0');
  dir_.write("cut/CUT.ZIP", whole.substr(0, directory + 100));
  dir_.write("empty/EMPTY.ZIP", whole.substr(0, directory) + end_record);
  const std::vector<std::string> songs = sorted_lines(kavro("host/*.*").out);
  ASSERT_EQ(songs.size(), 16u);
  struct Case {
    const char* pattern;
    const char* location;  // of the ZIP, as the listing shows it
    const char* reason;
  } cases[] = {
      {"cut/*.*", "CUT/CUT.ZIP",
       "the central directory cannot be read: the entries are listed from their local headers"},
      {"empty/*.*", "EMPTY/EMPTY.ZIP",
       "the central directory lists no entries: the entries are listed from their local headers"},
  };
  for (const Case& c : cases) {
    const test::RunResult damaged = kavro(c.pattern);
    EXPECT_EQ(damaged.status, 4) << c.location;
    EXPECT_EQ(sorted_lines(damaged.out), relocated(songs, "HOST/WHOLE.ZIP/", std::string(c.location) + "/"))
        << c.location;
    const std::string err = test::sjis_to_utf8(damaged.err);
    const std::string note = std::string("ファイルを開けません : ") + c.location + " (" + c.reason + ")";
    EXPECT_NE(err.find(note), std::string::npos) << err;
  }
}

// An LHA archive in a ZIP, and the same archive four deep (CAB, tar.gz, 7z,
// ZIP): its songs are listed at the whole chain.
TEST_F(ArchiveEndToEnd, NestedContainersShowTheWholeChain) {
  const std::string lzh = std::string(KAVRO_FIXTURES_DIR) + "/lzh/made/M_LH5_H1.LZH";
  if (!fs::exists(lzh)) GTEST_SKIP() << "no " << lzh;
  run("mkdir -p lzh && cp " + test::shell_quote(lzh) + " lzh/ && cd lzh && zip -q ../host/IN.ZIP M_LH5_H1.LZH");
  run("mkdir -p chain && cd chain && cp ../host/IN.ZIP L1.ZIP && 7zz a -bd L2.7Z L1.ZIP >/dev/null"
      " && tar czf L3.TGZ L2.7Z && gcab -c ../host/L4.CAB L3.TGZ");
  const test::RunResult plain = kavro("lzh/*.*");
  ASSERT_EQ(plain.status, 0);
  const std::vector<std::string> songs = sorted_lines(plain.out);
  ASSERT_FALSE(songs.empty());
  const test::RunResult nested = kavro("host/*.*");
  EXPECT_EQ(nested.status, 0) << test::sjis_to_utf8(nested.err);
  std::vector<std::string> expected = relocated(songs, "LZH/M_LH5_H1.LZH", "HOST/IN.ZIP/M_LH5_H1.LZH");
  const std::vector<std::string> deep =
      relocated(songs, "LZH/M_LH5_H1.LZH", "HOST/L4.CAB/L3.TGZ/L2.7Z/L1.ZIP/M_LH5_H1.LZH");
  expected.insert(expected.end(), deep.begin(), deep.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted_lines(nested.out), expected);
}

// A floppy image inside a 7z, with an LHA archive on the image: each song
// is listed with the image's label at the whole chain.
TEST_F(ArchiveEndToEnd, AFloppyImageInsideA7zListsItsSongsAndItsArchive) {
  const std::string image = std::string(KAVRO_SOURCE_DIR) + "/examples/Doyo.hdm";
  run("mkdir -p img && cp " + test::shell_quote(image) + " img/DOYO.HDM && cd img && 7zz a -bd ../host/FLOPPY.7Z"
      " DOYO.HDM >/dev/null");
  const test::RunResult plain = kavro("img/*.*");
  ASSERT_EQ(plain.status, 0) << test::sjis_to_utf8(plain.err);
  const std::vector<std::string> songs = sorted_lines(plain.out);
  ASSERT_EQ(lines_at(songs, "IMG/DOYO.HDM:/MINYO.LZH").size(), 2u) << plain.out;
  const test::RunResult nested = kavro("host/*.*");
  EXPECT_EQ(nested.status, 0) << test::sjis_to_utf8(nested.err);
  EXPECT_EQ(sorted_lines(nested.out), relocated(songs, "IMG/DOYO.HDM", "HOST/FLOPPY.7Z/DOYO.HDM"));
}

// Copies nested in copies, 10 wide and 5 deep over a file of zeros: the run
// ends with the note of the budget, and nothing else is listed.
TEST_F(ArchiveEndToEnd, NestedBombEndsWithANote) {
  run("mkdir -p bomb && cd bomb && head -c 16777216 /dev/zero > ZERO.BIN && zip -q -9 L0.ZIP ZERO.BIN"
      " && rm ZERO.BIN && for l in 1 2 3 4 5; do mkdir c; for i in 0 1 2 3 4 5 6 7 8 9; do"
      " cp L$((l-1)).ZIP c/C$i.ZIP; done; (cd c && zip -q -9 ../L$l.ZIP *.ZIP); rm -r c; done"
      " && mv L5.ZIP ../host/BOMB.ZIP");
  const test::RunResult run = kavro("host/*.*");
  EXPECT_FALSE(run.killed);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  const std::string err = test::sjis_to_utf8(run.err);
  EXPECT_NE(err.find("読み飛ばします : HOST/BOMB.ZIP (more than 1024 containers nested inside it: the rest is passed over)"),
            std::string::npos)
      << err.substr(err.size() > 2000 ? err.size() - 2000 : 0);
  EXPECT_NE(err.find("(containers nested more than 4 deep)"), std::string::npos);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l.substr(0, l.find('\t', l.find('\t') + 1)));
  return lines;
}

// A ZIP made by zip on Linux keeps the names' case: each is listed.
TEST_F(ArchiveEndToEnd, AZipOfLowerAndMixedCaseNamesListsThemAll) {
  dir_.write("songs/song7.mid", test::read_host_text(std::string(KAVRO_FIXTURES_DIR) + "/music/SONG1.MID"));
  dir_.write("songs/Song7.rcp", test::rcp2("Seven"));
  dir_.write("songs/BAL1_7.SNG", test::read_host_text(std::string(KAVRO_FIXTURES_DIR) + "/music/BAL1_1.SNG"));
  run("cd songs && zip -q ../SONGS.ZIP song7.mid Song7.rcp BAL1_7.SNG");
  const test::RunResult listed = kavro("SONGS.ZIP");
  EXPECT_EQ(listed.status, 0) << test::sjis_to_utf8(listed.err);
  EXPECT_EQ(lines_of(listed.out), (std::vector<std::string>{"SONG7\tMID", "SONG7\tRCP", "BAL1_7\tSNG"}))
      << listed.out;
}

// A ZIP that stores an LZH as it is, before a song: the ZIP's signature
// comes before the LHA stub scan, which would find the stored archive.
TEST_F(ArchiveEndToEnd, AZipHoldingAStoredLzhIsTheZip) {
  const std::string lzh = std::string(KAVRO_FIXTURES_DIR) + "/lzh/made/M_LH5_H1.LZH";
  if (!fs::exists(lzh)) GTEST_SKIP() << "no " << lzh;
  dir_.write("in/PACK.LZH", test::read_host_text(lzh));
  dir_.write("in/ZZ.RCP", test::rcp2("Last"));
  run("cd in && zip -q -0 ../PACK.ZIP PACK.LZH ZZ.RCP");
  const test::RunResult alone = kavro("in/PACK.LZH");
  ASSERT_EQ(alone.status, 0);
  const test::RunResult listed = kavro("PACK.ZIP");
  EXPECT_EQ(listed.status, 0) << test::sjis_to_utf8(listed.err);
  std::vector<std::string> expected = lines_of(alone.out);
  ASSERT_FALSE(expected.empty());
  expected.push_back("ZZ\tRCP");
  EXPECT_EQ(lines_of(listed.out), expected) << listed.out;
  EXPECT_NE(listed.out.find("/PACK.ZIP/PACK.LZH\r\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("/PACK.ZIP\r\n"), std::string::npos) << listed.out;
}

// Copies of a large member nested in copies: past the host file's budget of
// decoded bytes (lowered here) the rest is passed over with one note, the
// entries before stay listed, and the run ends marked.
TEST_F(ArchiveEndToEnd, ANestedBombOfLargeMembersEndsAtItsBudget) {
  run("mkdir -p bomb && cd bomb && (printf MThd; head -c 4194300 /dev/zero) > LEAF.MID"
      " && for i in 0 1 2 3; do cp LEAF.MID L$i.MID; done && zip -q -9 A.ZIP L?.MID && rm L?.MID LEAF.MID"
      " && for l in B C; do for i in 0 1 2 3; do cp *.ZIP ../C$i.ZIP; done; rm *.ZIP;"
      " (cd .. && zip -q -9 bomb/$l.ZIP C?.ZIP && rm C?.ZIP); done && mv C.ZIP ../BOMB.ZIP");
  test::SavedRunState saved;
  test::ScopedFakeVolume fake;
  test::reset_run_state();
  fake.volume.add_file("/DL/BOMB.ZIP", dir_.read("BOMB.ZIP"));
  catalogue::set_budget_floor(uint64_t{16} << 20);
  const int status = test::run_in_process({"-F2", "/dl/*.*"});
  catalogue::set_budget_floor(0);
  const std::string err = test::sjis_to_utf8(fake.volume.err);
  EXPECT_EQ(status, run::kUnreadableExitStatus);
  EXPECT_NE(err.find("読み飛ばします : /DL/BOMB.ZIP (expands past 16777216 bytes: the rest is passed over)\r\n"),
            std::string::npos)
      << err;
  const size_t listed = lines_of(fake.volume.out).size();
  EXPECT_GE(listed, 1u);
  EXPECT_LT(listed, 64u);
  run::some_unreadable = false;
}

}  // namespace
}  // namespace kavro
