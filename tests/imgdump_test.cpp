// imgdump over images of the tests' builder: the volume lines, a volume's
// files, one file's bytes, and the refusals.
#include <gtest/gtest.h>

#include "support/image_builder.h"
#include "support/image_listing.h"
#include "support/image_music.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace kavro::test {
namespace {

std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Only the program's path is quoted here. The arguments go to the shell as they are, so a test
// quotes its own paths, which path() does, and can add a volume after a space.
int imgdump(const std::string& arguments, std::string& out, std::string& err) {
  return shell_run(shell_quote(IMGDUMP_BIN) + " " + arguments, out, err);
}

class ImgdumpTest : public ::testing::Test {
 protected:
  // One hard disk with two unlike volumes and one D88 file with two floppies are built afresh for
  // each test. The second partition starts as a copy of the first's settings, so whatever is not
  // overridden here, a later change to the first included, applies to both.
  void SetUp() override {
    FatSpec first = hard_disk_volume(512, 4400, "FIRST");
    FatSpec second = first;
    second.sector_bytes = 1024;
    second.total_sectors = 1200;
    second.label = "DATA";
    std::vector<Partition> partitions(2);
    partitions[0].volume = build_fat(first, music_tree(1));
    partitions[1].volume = build_fat(second, music_tree(2));
    HardDiskGeometry g;
    dir.write("WORK.HDI", as_text(make_hdi(make_pc98_disk(partitions, g), g)));
    FloppyGeometry floppy;
    dir.write("TWO.D88", as_text(make_d88({{music_floppy(3), floppy, "ONE"}, {music_floppy(4, ""), floppy, "SECOND"}})));
  }
  std::string path(const char* name) const { return shell_quote(dir.path() + "/" + name); }
  TempDir dir;
};

TEST_F(ImgdumpTest, ListsTheDisksAndVolumes) {
  std::string out, err;
  ASSERT_EQ(imgdump(path("WORK.HDI"), out, err), 0) << err;
  // One cylinder is 8 x 17 x 512 = 69632 bytes, and the first volume starts at cylinder 1. Its
  // 4400 sectors need 33 cylinders of 136, so the second starts at cylinder 34: 34 x 69632 =
  // 2367488. That one takes 18 cylinders, which gives the 52 of the disk line.
  EXPECT_EQ(out,
            "disk 1 (HDI): hard disk 52 x 8 x 17 x 512, 3620864 bytes\r\n"
            "  :1:   offset 69632       FAT16 BPB      512-byte sectors    512-byte clusters      4331 clusters "
            "label FIRST\r\n"
            "  :2:   offset 2367488     FAT12 BPB     1024-byte sectors   1024-byte clusters      1179 clusters "
            "label DATA\r\n");
  ASSERT_EQ(imgdump(path("TWO.D88"), out, err), 0) << err;
  // Volume numbers run on across the disks of one file, so the only volume of disk 2 is :2:. The
  // label's literal is split before DISK because D is a hex digit and would otherwise be taken
  // into the \x79 escape.
  EXPECT_EQ(out,
            "disk 1 (D88): floppy 77 x 2 x 8 x 1024, 1261568 bytes, name ONE\r\n"
            "  :1:   offset 0           FAT12 BPB     1024-byte sectors   1024-byte clusters      1221 clusters "
            "label \x89\xB9\x8A\x79" "DISK\r\n"
            "disk 2 (D88): floppy 77 x 2 x 8 x 1024, 1261568 bytes, name SECOND\r\n"
            "  :2:   offset 0           FAT12 BPB     1024-byte sectors   1024-byte clusters      1221 clusters "
            "label SECOND\r\n");
}

TEST_F(ImgdumpTest, ListsTheFilesOfOneVolume) {
  std::string out, err;
  ASSERT_EQ(imgdump(path("WORK.HDI") + " :2:", out, err), 0) << err;
  // The second column is the FAT attribute byte in hex: 20 is archive, 22 archive and hidden, so
  // hidden files are listed too. FAT marks a deleted entry with E5h and stores a real leading E5h
  // as 05h; the listing has to show E5h again.
  EXPECT_EQ(out,
            "      5000 20 /SONG1.MID\r\n"
            "      1500 20 /\xE5\x91\x8B\xC8.MID\r\n"
            "       300 22 /HIDDEN.MID\r\n"
            "      2100 20 /LONGNA~1.MID\r\n"
            "      3000 20 /SONGS/\x8B\xC8\x82\x50.MUS\r\n"
            "         0 20 /SONGS/OLD/EMPTY.MID\r\n"
            "      2100 20 /SONGS/OLD/B.RCP\r\n");
}

TEST_F(ImgdumpTest, WritesTheBytesOfOneFile) {
  std::string out, err;
  ASSERT_EQ(imgdump(path("WORK.HDI") + " :1:/SONGS/OLD/B.RCP", out, err), 0) << err;
  // The first argument is the tree's number, 1 for the first partition, plus 6 for this file; 2100
  // is the size the listing gives for B.RCP.
  EXPECT_EQ(out, as_text(song_bytes(1 + 6, 2100)));
  ASSERT_EQ(imgdump(path("TWO.D88") + " :2:/SONG1.MID", out, err), 0) << err;
  EXPECT_EQ(out, as_text(song_bytes(4, 5000)));
}

TEST_F(ImgdumpTest, AnEmptyVolumeListsNothing) {
  dir.write("EMPTY.HDM", as_text(build_fat(floppy_2hd(), ImageFolder())));
  std::string out, err;
  // Nothing to list is still a success: the status is 0 and both streams stay empty, unlike the
  // absent volume below, which gives status 1 and a message.
  EXPECT_EQ(imgdump(path("EMPTY.HDM") + " :", out, err), 0) << err;
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_EQ(imgdump(path("EMPTY.HDM") + " :2:", out, err), 1);
  EXPECT_NE(err.find("no volume :2:"), std::string::npos) << err;
}

TEST_F(ImgdumpTest, RefusesWhatIsNotThere) {
  struct Case {
    std::string arguments;
    std::string error;
  };
  // The file has exactly the size of a 77 x 2 x 8 x 1024 floppy, so the size alone must not be
  // enough to take it for a raw disk.
  dir.write("NOT.HDM", std::string(1261568, 'x'));
  // One case for each stage of refusal: the image, the volume, the file in it, and an argument
  // without the leading colon, which gets the usage line.
  const Case cases[] = {
      {path("NOT.HDM"), "not a disk image kavro reads"},
      {path("WORK.HDI") + " :3:", "no volume :3:"},
      {path("WORK.HDI") + " :1:/NONE.MID", "no file :1:/NONE.MID"},
      {path("WORK.HDI") + " SONG1.MID", "usage: imgdump"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string out, err;
    EXPECT_EQ(imgdump(c.arguments, out, err), 1);
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    // A refusal leaves standard output empty, so output sent to a file never holds part of a
    // message.
    EXPECT_EQ(out, "");
  }
}

}  // namespace
}  // namespace kavro::test
