// One collection of songs, its names in lower, mixed and upper case as a
// Linux user leaves them, kept as loose files and packed by the tools people
// use today: a ZIP, a 7z, a tar.gz, an ISO, a FAT floppy image and a
// self-extracting level-2 LZH behind a 40 KiB program stub. Every packing
// lists every song exactly as the loose files list (name, size, title,
// family, details), at the container's location.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_files.h"
#include "support/run_program.h"
#include "support/shell_run.h"
#include "support/sjis.h"
#include "support/temp_dir.h"
#include "support/tool_folder.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;

// The songs of the collection, each stored under three names.
const char* const kSongs[] = {"SONG1.MID", "SONG1.RCP", "BAL1_1.SNG", "SONG1.SEQ", "SONG1.MMC", "SONG1.TMD"};

struct Listed {
  std::string what;      // name, extension, size, title, family, details
  std::string location;  // the last field
};

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

// The tab listing's lines as (what, location); a line that is not an entry
// of eight fields fails the test.
std::vector<Listed> parse_listing(const std::string& out) {
  std::vector<Listed> listed;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> fields = split_tabs(line);
    EXPECT_EQ(fields.size(), 8u) << line;
    if (fields.size() != 8) continue;
    std::string what;
    for (int i = 0; i < 6; ++i) what += fields[i] + "\t";
    listed.push_back({what, fields[7]});
  }
  return listed;
}

std::vector<std::string> what_at(const std::vector<Listed>& listed, const std::string& location) {
  std::vector<std::string> out;
  for (const Listed& entry : listed) {
    if (entry.location == location) out.push_back(entry.what);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "Song1.Mid": the first letter of each part upper-case, the rest lower.
std::string mixed(const std::string& name) {
  std::string out = lower(name);
  out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  const size_t dot = out.find('.');
  if (dot != std::string::npos && dot + 1 < out.size()) {
    out[dot + 1] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[dot + 1])));
  }
  return out;
}

class CollectionEndToEnd : public test::ToolFolder {
 protected:
  void SetUp() override {
    if (!fs::is_directory(fs::path(KAVRO_FIXTURES_DIR) / "music")) GTEST_SKIP() << "fixtures folder absent";
    for (const char* tool : {"zip", "7zz", "tar", "genisoimage", "mformat", "mcopy", "javac", "java"}) {
      if (!test::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    if (!fs::exists("/usr/share/java/jlha.jar")) GTEST_SKIP() << "libjlha-java is not installed";
    const fs::path encoder = fs::path(KAVRO_FIXTURES_DIR).parent_path() / "tools" / "MkLzh.java";
    if (!fs::exists(encoder)) GTEST_SKIP() << "no " << encoder;
    encoder_ = encoder.string();
  }

  std::string encoder_;
};

TEST_F(CollectionEndToEnd, EveryPackingListsEverySongAsTheLooseFilesDo) {
  // Each song three times: lo0.mid, Mi0.Mid, UP0.MID (8.3 names, so that
  // the floppy keeps them as they are).
  std::vector<std::string> names;
  for (size_t i = 0; i < std::size(kSongs); ++i) {
    const std::string song = kSongs[i];
    const std::string ext = song.substr(song.find('.'));
    const std::string content = test::read_host_text(std::string(KAVRO_FIXTURES_DIR) + "/music/" + song);
    ASSERT_FALSE(content.empty()) << song;
    for (const std::string& name : {lower("LO" + std::to_string(i) + ext), mixed("MI" + std::to_string(i) + ext),
                                    "UP" + std::to_string(i) + ext}) {
      dir_.write("songs/" + name, content);
      names.push_back(name);
    }
  }
  std::string members;
  for (const std::string& name : names) members += " " + name + "=" + name;
  run("mkdir -p host enc && cd songs && zip -q ../host/S.ZIP * && 7zz a -bd ../host/S.7Z . >/dev/null"
      " && tar czf ../host/S.TGZ * && genisoimage -quiet -J -R -o ../host/S.ISO ."
      " && mformat -C -f 1440 -v SONGS -i ../host/S.IMG :: && mcopy -i ../host/S.IMG * ::");
  // The self-extractor: a program stub of 40 KiB, then a level-2 archive.
  run("javac -cp /usr/share/java/jlha.jar -d enc " + test::shell_quote(encoder_) +
      " && cd songs && java -cp /usr/share/java/jlha.jar:../enc MkLzh ../enc/S.LZH 2 -lh5-" + members +
      " && (printf 'MZ'; head -c 40958 /dev/zero) > ../host/S.EXE && cat ../enc/S.LZH >> ../host/S.EXE");

  const test::RunResult loose = kavro("songs/*.*");
  ASSERT_EQ(loose.status, 0) << test::sjis_to_utf8(loose.err);
  const std::vector<Listed> songs = parse_listing(loose.out);
  ASSERT_EQ(songs.size(), names.size()) << test::sjis_to_utf8(loose.out);
  const std::vector<std::string> expected = what_at(songs, "SONGS/");
  ASSERT_EQ(expected.size(), names.size());

  const test::RunResult packed = kavro("host/*.*");
  EXPECT_EQ(packed.status, 0) << test::sjis_to_utf8(packed.err);
  const std::vector<Listed> listed = parse_listing(packed.out);
  for (const char* location : {"HOST/S.ZIP", "HOST/S.7Z", "HOST/S.TGZ", "HOST/S.ISO", "HOST/S.IMG:/", "HOST/S.EXE"}) {
    EXPECT_EQ(what_at(listed, location), expected) << location << "\n" << test::sjis_to_utf8(packed.err);
  }
  EXPECT_EQ(listed.size(), 6 * expected.size()) << test::sjis_to_utf8(packed.out);
}

}  // namespace
}  // namespace kavro
