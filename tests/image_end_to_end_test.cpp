// kavro -F2 over a folder of disk images that hold the same music as a host
// folder: every file is listed once per volume, as its host copy is, with
// that volume's label and the image's location; and the real images of
// others are walked without a note.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_files.h"
#include "support/image_builder.h"
#include "support/image_listing.h"
#include "support/shell_run.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct KavroRun {
  int status = -1;
  std::string out;
  std::string err;  // Shift_JIS as written
};

KavroRun kavro(const std::string& folder, const std::string& arguments) {
  KavroRun run;
  run.status = shell_run("cd " + shell_quote(folder) + " && " + shell_quote(KAVRO_BIN) + " " + arguments, run.out,
                         run.err);
  return run;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

// The music: every file of the fixtures' music folder in /SONGS/, and the
// example LHA archive at the top.
struct Music {
  ImageFolder tree;
  std::vector<std::pair<std::string, Bytes>> songs;
  Bytes archive;
};

Music music() {
  Music m;
  std::vector<fs::path> paths;
  for (const auto& item : fs::directory_iterator(fs::path(KAVRO_FIXTURES_DIR) / "music")) paths.push_back(item.path());
  std::sort(paths.begin(), paths.end());
  ImageFolder songs;
  songs.name = "SONGS";
  for (const fs::path& path : paths) {
    Bytes bytes = read_host_file(path.string());
    songs.files.push_back({path.filename().string(), bytes});
    m.songs.emplace_back(path.filename().string(), bytes);
  }
  m.archive = read_host_file(std::string(KAVRO_SOURCE_DIR) + "/examples/Minyo.lzh");
  m.tree.files.push_back({"MINYO.LZH", m.archive});
  m.tree.folders.push_back(songs);
  return m;
}

// SORAN.RCP, KOKIRIKO.MID and MEMO.TXT.
constexpr size_t kArchiveMembers = 3;

Bytes floppy(const ImageFolder& tree, const std::string& label) {
  FatSpec layout = floppy_2hd();
  layout.label = label;
  return build_fat(layout, tree);
}

// Two partitions: 512-byte logical sectors, then 1024-byte ones.
Bytes hard_disk(const ImageFolder& tree, const std::string& first, const std::string& second,
                HardDiskGeometry& g) {
  FatSpec a = hard_disk_volume(512, 4400, first);
  FatSpec b = a;
  b.sector_bytes = 1024;
  b.total_sectors = 1200;
  b.label = second;
  std::vector<Partition> partitions(2);
  partitions[0].volume = build_fat(a, tree);
  partitions[1].volume = build_fat(b, tree);
  return make_pc98_disk(partitions, g);
}

class ImageEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(fs::path(KAVRO_FIXTURES_DIR) / "music")) {
      GTEST_SKIP() << "fixtures folder absent: " << KAVRO_FIXTURES_DIR;
    }
  }
  TempDir dir;
};

TEST_F(ImageEndToEnd, EveryVolumeListsTheMusicWithItsLabelAndLocation) {
  Music m = music();
  dir.make_dir("HOST/SONGS");
  for (const auto& [name, bytes] : m.songs) dir.write("HOST/SONGS/" + name, as_text(bytes));
  dir.write("HOST/MINYO.LZH", as_text(m.archive));
  KavroRun host = kavro(dir.path(), "-F2 -S 'HOST/*.*'");
  ASSERT_EQ(host.status, 0) << host.err;
  if (sjis_to_utf8(host.err).find("ラベル : ") != std::string::npos) GTEST_SKIP() << "the host has a volume label";
  std::vector<std::string> host_lines = lines(host.out);
  ASSERT_GT(host_lines.size(), 10u);

  const FloppyGeometry k2hd;
  struct Image {
    const char* name;
    Bytes bytes;
    std::vector<std::pair<std::string, std::string>> volumes;  // mark, label
  };
  HardDiskGeometry hdi_g, nhd_g;
  Bytes hdi_disk = hard_disk(m.tree, "HDI P1", "\x89\xB9\x8A\x79", hdi_g);  // 音楽
  Bytes nhd_disk = hard_disk(m.tree, "NHD P1", "NHD P2", nhd_g);
  std::vector<Image> images = {
      {"BALLADE3.HDM", floppy(m.tree, "RAW"), {{":", "RAW"}}},
      {"SONGS.FDI", make_fdi(floppy(m.tree, "FDI"), k2hd), {{":", "FDI"}}},
      {"TWO.D88", make_d88({{floppy(m.tree, ""), k2hd, "D88 DISK ONE"}, {floppy(m.tree, "D88 TWO"), k2hd, "X"}}),
       {{":1:", "D88 DISK ON"}, {":2:", "D88 TWO"}}},
      {"SONGS.FDD", make_fdd(floppy(m.tree, "FDD"), k2hd), {{":", "FDD"}}},
      {"R0.NFD", make_nfd_r0(floppy(m.tree, "NFD R0"), k2hd, ""), {{":", "NFD R0"}}},
      {"R1.NFD", make_nfd_r1(floppy(m.tree, "NFD R1"), k2hd, ""), {{":", "NFD R1"}}},
      {"SONGS.DCP", make_dcp(floppy(m.tree, "DCP"), true), {{":", "DCP"}}},
      {"WORK.HDI", make_hdi(hdi_disk, hdi_g), {{":1:", "HDI P1"}, {":2:", "\x89\xB9\x8A\x79"}}},
      {"WORK.NHD", make_nhd(nhd_disk, nhd_g), {{":1:", "NHD P1"}, {":2:", "NHD P2"}}},
  };
  std::vector<std::string> expected;
  size_t inside = 0;
  dir.make_dir("DISKS");
  for (const Image& image : images) {
    dir.write("DISKS/" + std::string(image.name), as_text(image.bytes));
    for (const auto& [mark, label] : image.volumes) {
      inside += m.songs.size() + 1 + kArchiveMembers;
      for (std::string line : host_lines) {
        // The label column and the location: "(no label)\tHOST/..." on the host.
        size_t tab = line.rfind('\t');
        size_t label_tab = line.rfind('\t', tab - 1);
        std::string location = line.substr(tab + 1);
        ASSERT_EQ(location.compare(0, 5, "HOST/"), 0) << line;
        expected.push_back(line.substr(0, label_tab + 1) + label + "\tDISKS/" + image.name + mark + "/" +
                           location.substr(5));
      }
    }
  }
  KavroRun run = kavro(dir.path(), "-F2 'DISKS/*.*'");
  EXPECT_EQ(run.status, 0) << sjis_to_utf8(run.err);
  std::vector<std::string> got = lines(run.out);
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  // The images and every file on them are counted, as an archive and its members are.
  std::string err = sjis_to_utf8(run.err);
  EXPECT_NE(err.find("総ファイル数 : " + std::to_string(images.size() + inside) + "\r\n"), std::string::npos) << err;
  // Each volume's label is shown as the volume is entered, before its first file.
  EXPECT_NE(err.find("WORK.HDI]\r\nラベル : HDI P1\r\n["), std::string::npos) << err;
  EXPECT_NE(err.find("]\r\nラベル : 音楽\r\n["), std::string::npos) << err;
  EXPECT_NE(err.find("TWO.D88]\r\nラベル : D88 DISK ON\r\n["), std::string::npos) << err;
  EXPECT_NE(err.find("]\r\nラベル : D88 TWO\r\n["), std::string::npos) << err;
}

TEST_F(ImageEndToEnd, TheRealImagesAreWalkedWithoutANoteAndCounted) {
  fs::path real = fs::path(KAVRO_FIXTURES_DIR) / "images" / "real";
  if (!fs::is_directory(real)) GTEST_SKIP() << "no real images at " << real;
  size_t files = 0;
  size_t images = 0;
  for (const auto& item : fs::directory_iterator(real)) {
    std::string listing = list_image_file(item.path().string());
    if (listing == "none\n") continue;
    ++images;
    files += static_cast<size_t>(std::count(listing.begin(), listing.end(), '\n')) - 1;
  }
  ASSERT_EQ(images, 2u);
  KavroRun run = kavro(real.string(), "-F2 '*.HDM'");
  std::string err = sjis_to_utf8(run.err);
  EXPECT_EQ(err.find("読み飛ばします"), std::string::npos) << err;
  EXPECT_EQ(err.find("読めません"), std::string::npos) << err;
  // They hold drivers, no music: every file is examined (one progress line
  // each, numbered on from the images), none listed.
  EXPECT_NE(err.find("\r\n[" + std::to_string(images + files) + ":"), std::string::npos) << err;
  EXPECT_EQ(err.find("\r\n[" + std::to_string(images + files + 1) + ":"), std::string::npos) << err;
  EXPECT_EQ(run.out, "");
}

// Images with nothing to read: one progress line and one count each, and
// one note naming the image (and the volume, where it holds several).
TEST(ImagesPassedOver, EachIsOneFileOneLineOneCountOneNote) {
  TempDir dir;
  dir.make_dir("D");
  const FloppyGeometry k2hd;
  dir.write("D/BLANK.FDI", as_text(make_fdi(Bytes(1261568, 0), k2hd)));
  Bytes basic(77 * 2 * 26 * 256, 0xE5);
  D88Disk basic_disk{basic, FloppyGeometry{77, 2, 26, 256}, "BASIC"};
  basic_disk.track0_sector_bytes = 128;
  dir.write("D/BASIC.D88", as_text(make_d88({basic_disk})));
  Bytes human(1261568, 0);
  human[0] = 0x60;
  human[1] = 0x1C;
  dir.write("D/HUMAN.HDM", as_text(human));
  Bytes dcp(0xA2 + 154 * 26 * 256, 0xE5);
  std::fill(dcp.begin(), dcp.begin() + 0xA2, 0);
  dcp[0] = 0x11;
  std::fill(dcp.begin() + 1, dcp.begin() + 155, 1);
  dir.write("D/BASIC.DCP", as_text(dcp));
  KavroRun run = kavro(dir.path(), "'D/*.*'");
  std::string err = sjis_to_utf8(run.err);
  EXPECT_EQ(run.status, 0) << err;
  // Numbered 1 to 4: each image is counted once.
  EXPECT_NE(err.find("\r\n[4:"), std::string::npos) << err;
  EXPECT_EQ(err.find("\r\n[5:"), std::string::npos) << err;
  for (const char* name : {"BLANK.FDI", "BASIC.D88", "HUMAN.HDM", "BASIC.DCP"}) {
    SCOPED_TRACE(name);
    std::string progress = ":" + std::string(name) + "]\r\n";
    size_t first = err.find(progress);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(progress, first + 1), std::string::npos) << err;
    std::string note = "読み飛ばします : D/" + std::string(name) + " (";
    size_t noted = err.find(note);
    EXPECT_NE(noted, std::string::npos) << note << "\n" << err;
    EXPECT_EQ(err.find(note, noted + 1), std::string::npos) << err;
    EXPECT_EQ(err.find(std::string(name) + ":/"), std::string::npos) << err;
  }
  EXPECT_NE(err.find("BASIC.D88 (an N88-BASIC disk: no DOS file system)"), std::string::npos) << err;
  EXPECT_NE(err.find("BASIC.DCP (an N88-BASIC disk: no DOS file system)"), std::string::npos) << err;
  EXPECT_EQ(err.find("開けません"), std::string::npos) << err;
}

// A hard disk cut before its second partition: the first is listed, the
// second is the note of a file that cannot be read, and the run says so.
TEST(ImagesPassedOver, APartitionTheFileDoesNotHoldEndsTheRunWithStatus4) {
  TempDir dir;
  dir.make_dir("D");
  std::vector<Partition> partitions(2);
  ImageFolder tree;
  tree.files.push_back({"A.TXT", Bytes(100, 'a')});
  partitions[0].volume = build_fat(hard_disk_volume(512, 4400, "FIRST"), tree);
  partitions[1].volume = build_fat(hard_disk_volume(1024, 1200, "SECOND"), tree);
  HardDiskGeometry g;
  Bytes disk = make_pc98_disk(partitions, g);
  Bytes hdi = make_hdi(disk, g);
  hdi.resize(4096 + 69632 + 4400 * 512);
  dir.write("D/CUT.HDI", as_text(hdi));
  KavroRun run = kavro(dir.path(), "'D/*.*'");
  std::string err = sjis_to_utf8(run.err);
  EXPECT_EQ(run.status, 4) << err;
  EXPECT_NE(err.find("ファイルを開けません : D/CUT.HDI:2: (partition 2 cannot be read: "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("\r\n[2:A.TXT]"), std::string::npos) << err;
  EXPECT_EQ(err.find("\r\n[3:"), std::string::npos) << err;
}

}  // namespace
}  // namespace kavro::test
