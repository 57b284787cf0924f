// The image readers against Debian's own tools: volumes made by mkfs.fat,
// mformat and mcopy are read with their files' bytes, and floptool (MAME's
// reader of the PC-98 containers) turns the builder's containers back into
// exactly the builder's raw image, which lists the same.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/image_builder.h"
#include "support/image_listing.h"
#include "support/image_music.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace kavro::test {
namespace {

// The iterator pair keeps zero bytes, so a whole image survives the trip through a string and
// back.
std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes as_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Stops at the first program that is absent and names it in `missing` for the caller's skip
// message; when all are there, `missing` stays as it was.
bool have_tools(std::initializer_list<const char*> tools, std::string& missing) {
  for (const char* tool : tools) {
    if (!have_program(tool)) {
      missing = tool;
      return false;
    }
  }
  return true;
}

// Writes two songs into the image at `target` with mtools; the lines the
// listing must hold for them.
std::string copy_songs(const TempDir& dir, const std::string& target, const std::string& mark,
                       const std::string& label) {
  // The numbers given to song_bytes here are repeated for the expected tree below, so a change to
  // either song has to be made in both places.
  dir.write("SONG1.MID", as_text(song_bytes(21, 7000)));
  dir.write("TUNE.RCP", as_text(song_bytes(22, 1300)));
  std::string out;
  std::string image = shell_quote(target);
  // mmd has to come before the copy into ::MUSIC, and the && chain stops at the first step that
  // fails. An EXPECT is used because gtest's ASSERT macros return without a value and cannot stand
  // in a function that returns a string.
  EXPECT_EQ(shell_run("cd " + shell_quote(dir.path()) + " && mmd -i " + image + " ::MUSIC && mcopy -i " + image +
                          " SONG1.MID ::SONG1.MID && mcopy -i " + image + " TUNE.RCP ::MUSIC/TUNE.RCP",
                      out),
            0)
      << out;
  ImageFolder root;
  root.files.push_back({"SONG1.MID", song_bytes(21, 7000)});
  ImageFolder music;
  music.name = "MUSIC";
  music.files.push_back({"TUNE.RCP", song_bytes(22, 1300)});
  root.folders.push_back(music);
  return expected_listing(root, mark, label);
}

TEST(ImageTools, FloppiesOfMkfsFatAndMformatAreRead) {
  std::string missing;
  if (!have_tools({"mkfs.fat", "mformat", "mcopy", "mmd"}, missing)) GTEST_SKIP() << missing << " is not installed";
  struct Case {
    const char* what;
    const char* make;
  };
  // Both commands describe one geometry: 77 tracks x 2 heads x 8 sectors = 1232 sectors of 1024
  // bytes. mkfs.fat takes that as its count of 1 KiB blocks, while mformat takes the three factors
  // and the sector size as a code, 128 << 3 = 1024.
  const Case cases[] = {
      {"mkfs.fat", "mkfs.fat -C -S 1024 -s 1 -f 2 -r 192 -R 1 -M 0xFE -F 12 -g 2/8 -h 0 -n MUSIC IMG 1232"},
      {"mformat", "mformat -C -i IMG -t 77 -h 2 -s 8 -S 3 -r 6 -c 1 -m 0xFE -v MUSIC ::"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string image = dir.path() + "/2hd.hdm";
    std::string make = c.make;
    // Each command in the table must contain the placeholder IMG: without it find() gives npos and
    // replace() throws. Only the first occurrence is replaced.
    make.replace(make.find("IMG"), 3, shell_quote(image));
    std::string out;
    ASSERT_EQ(shell_run(make + " >/dev/null 2>&1", out), 0) << make;
    std::string expected = copy_songs(dir, image, ":", "MUSIC");
    EXPECT_EQ(list_image_file(image), "raw disk\n" + expected);
  }
}

TEST(ImageTools, AHardDiskPartitionOfMkfsFatWithKilobyteSectorsIsRead) {
  std::string missing;
  if (!have_tools({"mkfs.fat", "mcopy", "mmd"}, missing)) GTEST_SKIP() << missing << " is not installed";
  TempDir dir;
  std::string volume = dir.path() + "/p1.img";
  std::string out;
  // 4692 sectors of 1024 bytes with one sector to a cluster leave more than the 4084 clusters
  // FAT12 can have, so FAT16 is valid here. The 136 hidden sectors are one cylinder of the 8 x 17
  // geometry.
  ASSERT_EQ(shell_run("mkfs.fat -C -S 1024 -F 16 -s 1 -r 512 -M 0xF8 -g 8/17 -h 136 -n HDPART " +
                          shell_quote(volume) + " 4692 >/dev/null 2>&1",
                      out),
            0);
  // The songs have to be in the volume before it is read back below, because the partition is made
  // from the bytes of the file as it is at that moment.
  std::string expected = copy_songs(dir, volume, ":", "HDPART");
  std::vector<Partition> partitions(1);
  partitions[0].volume = as_bytes(dir.read("p1.img"));
  HardDiskGeometry g;
  Bytes disk = make_pc98_disk(partitions, g);
  EXPECT_EQ(list_image(make_hdi(disk, g)), "HDI\n" + expected);
}

TEST(ImageTools, FloptoolReadsTheBuildersContainersAsTheBuildersRawImage) {
  std::string missing;
  if (!have_tools({"floptool"}, missing)) GTEST_SKIP() << missing << " is not installed";
  Bytes raw = music_floppy(31);
  const FloppyGeometry g;
  struct Case {
    const char* floptool_format;
    const char* name;
    Bytes image;
    bool same_bytes;  // false: tracks the file leaves out come back as FFh
  };
  // The name is both the file name given to floptool and the label of a failing case. The two nfd
  // rows differ in the header revision, the two dcx rows in the flag passed to make_dcp.
  const Case cases[] = {
      {"pc98_fdi", "a.fdi", make_fdi(raw, g), true},
      {"d88", "a.d88", make_d88({{raw, g, "DISK"}}), true},
      {"nfd", "r0.nfd", make_nfd_r0(raw, g, "r0"), true},
      {"nfd", "r1.nfd", make_nfd_r1(raw, g, "r1"), true},
      {"dcx", "a.dcp", make_dcp(raw, false), true},
      {"dcx", "map.dcp", make_dcp(raw, true), false},
      {"fdd", "a.fdd", make_fdd(raw, g), true},
      {"dip", "a.dip", make_dip(raw), true},
  };
  std::string expected = list_image(raw);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write(c.name, as_text(c.image));
    std::string out;
    ASSERT_EQ(shell_run("cd " + shell_quote(dir.path()) + " && floptool flopconvert " + c.floptool_format + " pc98 " +
                            c.name + " out.hdm >/dev/null 2>&1",
                        out),
              0);
    Bytes converted = as_bytes(dir.read("out.hdm"));
    // A case with left-out tracks cannot match byte for byte, so for it only the listing below is
    // required to agree.
    if (c.same_bytes) {
      EXPECT_TRUE(converted == raw);
    }
    EXPECT_EQ(list_image(converted), expected);
    // The first line of a listing names the container and so differs between the two; both are cut
    // at their first newline and everything from there on must be equal.
    EXPECT_EQ(list_image(c.image).substr(list_image(c.image).find('\n')), expected.substr(expected.find('\n')));
  }
}

}  // namespace
}  // namespace kavro::test
