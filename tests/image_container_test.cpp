// The disk-image readers through their Kind rows: every container with the
// same music, the labels, the FAT quirks, the hard-disk partitions, and the
// images of Debian's tools and of others.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "image/image_container.h"
#include "image/image_formats.h"
#include "support/image_builder.h"
#include "support/image_listing.h"
#include "support/image_music.h"
#include "support/temp_dir.h"

namespace kavro::test {
namespace {

// Builds disk images in memory with the support helpers, reads them back through list_image and
// compares the text with a listing computed from the same music tree. A listing opens with the
// container's kind; each entry then shows path, size, hexadecimal attributes and the label in
// brackets. An image with one volume marks its paths ":", while several volumes are marked ":1:",
// ":2:" and so on. The tests share no changing state, only this default geometry, which has to fit
// the 1,261,568-byte raw floppies being wrapped. The last test reads image files from the fixtures
// folder instead and skips when they are absent.
const FloppyGeometry k2hd;

// The kind is used twice, as the trace printed on a failure and as the exact first line of the
// listing, so it must be spelled as the reader spells it.
struct FloppyCase {
  const char* kind;
  std::function<Bytes(const Bytes&)> make;
};

// DCP has two rows, one for each value of the builder's flag, because both forms must be
// recognised under the same name.
const FloppyCase kFloppyCases[] = {
    {"raw disk", [](const Bytes& raw) { return raw; }},
    {"FDI", [](const Bytes& raw) { return make_fdi(raw, k2hd); }},
    {"D88", [](const Bytes& raw) { return make_d88({{raw, k2hd, ""}}); }},
    {"NFD r0", [](const Bytes& raw) { return make_nfd_r0(raw, k2hd, ""); }},
    {"NFD r1", [](const Bytes& raw) { return make_nfd_r1(raw, k2hd, ""); }},
    {"FDD", [](const Bytes& raw) { return make_fdd(raw, k2hd); }},
    {"DCP", [](const Bytes& raw) { return make_dcp(raw, false); }},
    {"DCP", [](const Bytes& raw) { return make_dcp(raw, true); }},
    {"DIP", [](const Bytes& raw) { return make_dip(raw); }},
};

TEST(ImageContainer, EveryFloppyContainerListsTheSameFilesWithTheirBytes) {
  Bytes raw = music_floppy(1);
  // Computed once outside the loop: after the kind line, no container may change a single byte of
  // the listing.
  std::string expected = expected_listing(music_tree(1), ":", kMusicLabel);
  for (const FloppyCase& c : kFloppyCases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(list_image(c.make(raw)), std::string(c.kind) + "\n" + expected);
  }
}

TEST(ImageContainer, TheListingNamesShiftJisAnd05hNamesAsDosShowsThem) {
  std::string listing = list_image(music_floppy(1));
  // 05h on the disk is E5h in the name; the second byte is never folded.
  EXPECT_NE(listing.find(":/\xE5\x91\x8B\xC8.MID 1500 20 "), std::string::npos) << listing;
  EXPECT_NE(listing.find(":/SONGS/OLD/B.RCP 2100 20 "), std::string::npos);
  // Attributes are the FAT bits in hexadecimal: 20 is archive, and 22 adds the hidden bit 02, so a
  // hidden file is listed like the others.
  EXPECT_NE(listing.find(":/HIDDEN.MID 300 22 "), std::string::npos);
  EXPECT_EQ(listing.find("GONE"), std::string::npos);
}

// The disk names ONE and TWO do not appear in the expected text, because a label in the root
// folder outranks the name in the D88 header.
TEST(ImageContainer, D88WithTwoDisksGivesEachDiskItsNumberAndLabel) {
  Bytes first = music_floppy(1);
  Bytes second = music_floppy(2, "SECOND");
  Bytes d88 = make_d88({{first, k2hd, "ONE"}, {second, k2hd, "TWO"}});
  EXPECT_EQ(list_image(d88), "D88\n" + expected_listing(music_tree(1), ":1:", kMusicLabel) +
                                 expected_listing(music_tree(2), ":2:", "SECOND"));
}

struct LabelCase {
  const char* what;
  std::string root_label;
  // When false, boot_label may still be set but must be ignored: the "no extended BPB" row sets
  // BOOTLBL and expects D88NAME.
  bool extended;
  std::string boot_label;
  std::string disk_name;
  std::string expected;
};

TEST(ImageContainer, TheLabelIsTheRootEntryThenTheBootSectorThenTheDiskName) {
  const LabelCase cases[] = {
      {"root entry first", "ROOTLBL", true, "BOOTLBL", "D88NAME", "ROOTLBL"},
      {"extended BPB label", "", true, "BOOTLBL", "D88NAME", "BOOTLBL"},
      {"NO NAME is no label", "", true, "NO NAME", "D88NAME", "D88NAME"},
      {"no extended BPB", "", false, "BOOTLBL", "D88NAME", "D88NAME"},
      // 音楽ディスク is 12 bytes: cut to 11 on a character boundary.
      {"disk name cut", "", false, "", "\x89\xB9\x8A\x79\x83\x66\x83\x42\x83\x58\x83\x4E",
       "\x89\xB9\x8A\x79\x83\x66\x83\x42\x83\x58"},
      {"Shift_JIS root label", "\x89\xB9\x8A\x79", false, "", "", "\x89\xB9\x8A\x79"},
      {"none", "", false, "", "", ""},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.what);
    FatSpec layout = floppy_2hd();
    layout.label = c.root_label;
    layout.extended_bpb = c.extended;
    layout.boot_label = c.boot_label;
    ImageFolder root;
    root.files.push_back({"A.MID", song_bytes(9, 10)});
    Bytes d88 = make_d88({{build_fat(layout, root), k2hd, c.disk_name}});
    std::string listing = list_image(d88);
    // The closing bracket is part of the search, so a label left too long fails as surely as a
    // wrong one.
    EXPECT_NE(listing.find(":/A.MID 10 20 [" + c.expected + "] ="), std::string::npos) << listing;
  }
}

TEST(ImageContainer, TheNfdCommentIsTheLabelOfADiskWithoutOne) {
  // The empty root label is what lets the NFD comment through. It is cut to a FAT label's 11
  // bytes, so "MUSIC COLLECTION 2" becomes "MUSIC COLLE".
  Bytes raw = music_floppy(3, "");
  std::string listing = list_image(make_nfd_r0(raw, k2hd, "MUSIC COLLECTION 2"));
  EXPECT_EQ(listing, "NFD r0\n" + expected_listing(music_tree(3), ":", "MUSIC COLLE"));
}

TEST(ImageContainer, ADiskWithoutABpbIsReadByItsMediaByteAndGeometry) {
  FatSpec layout = floppy_2hd();
  layout.bpb = false;
  Bytes raw = build_fat(layout, music_tree(4));
  EXPECT_EQ(list_image(raw), "raw disk\n" + expected_listing(music_tree(4), ":", ""));
  EXPECT_EQ(list_image(make_fdi(raw, k2hd)), "FDI\n" + expected_listing(music_tree(4), ":", ""));
}

// A raw image has no header to recognise, so the right size alone must not be enough. The contents
// have to show a disk, otherwise the answer is "none" and not a note.
TEST(ImageContainer, AFileOfAFloppySizeThatIsNoDiskIsNotTakenForOne) {
  Bytes noise = song_bytes(5, 1261568);
  EXPECT_EQ(list_image(noise), "none\n");
  Bytes zeros(1261568, 0);
  EXPECT_EQ(list_image(zeros), "none\n");
}

TEST(ImageContainer, ADiskWithoutADosFileSystemIsOneNote) {
  // An N88-BASIC disk: 26 sectors of 256 bytes, nothing DOS on it.
  Bytes basic(77 * 2 * 26 * 256, 0xE5);
  FloppyGeometry g{77, 2, 26, 256};
  EXPECT_EQ(list_image(make_d88({{basic, g, "BASIC"}})),
            "D88\n:/ 0 08 [BASIC] passed over: an N88-BASIC disk: no DOS file system\n");
  Bytes human(1261568, 0);
  // These two bytes are all that separates this image from the zero-filled one that lists as
  // "none"; with them it is a raw disk with a note.
  human[0] = 0x60;
  human[1] = 0x1C;
  EXPECT_EQ(list_image(human), "raw disk\n:/ 0 08 [] passed over: a Human68k disk: no DOS file system\n");
}

// A FAT16 volume of 512-byte sectors and a FAT12 one of 1024-byte logical
// sectors on 512-byte physical ones, as PC-98 DOS partitions them.
std::vector<Partition> two_partitions() {
  // The volumes differ in sector size, so a reader that carried the first one's 512 bytes over to
  // the second would misplace its FAT and folders.
  FatSpec first = hard_disk_volume(512, 4400, "FIRST");
  FatSpec second = hard_disk_volume(1024, 1200, "\x83\x7D\x83\x8A");  // マリ
  std::vector<Partition> partitions(2);
  partitions[0].volume = build_fat(first, music_tree(6));
  partitions[1].volume = build_fat(second, music_tree(7));
  return partitions;
}

std::string two_partition_listing() {
  return expected_listing(music_tree(6), ":1:", "FIRST") + expected_listing(music_tree(7), ":2:", "\x83\x7D\x83\x8A");
}

TEST(ImageContainer, EveryHardDiskContainerListsEachPartition) {
  HardDiskGeometry g;
  // The disk and the headers made from it must describe one geometry, so the same g goes to the
  // disk builder and then to each container.
  Bytes disk = make_pc98_disk(two_partitions(), g);
  std::string expected = two_partition_listing();
  EXPECT_EQ(list_image(make_hdi(disk, g)), "HDI\n" + expected);
  EXPECT_EQ(list_image(make_nhd(disk, g)), "NHD\n" + expected);
  EXPECT_EQ(list_image(make_slh(disk, g)), "SLH\n" + expected);
  EXPECT_EQ(list_image(make_hdd(disk, g)), "HDD\n" + expected);
  EXPECT_EQ(list_image(make_vhd(disk, g)), "VHD\n" + expected);
  // THD gets a disk of its own with 256-byte physical sectors, where a 512-byte logical sector
  // spans two and a 1024-byte one spans four. The listing must not change.
  HardDiskGeometry thd{0, 8, 33, 256};
  Bytes thd_disk = make_pc98_disk(two_partitions(), thd);
  EXPECT_EQ(list_image(make_thd(thd_disk)), "THD\n" + expected);
}

TEST(ImageContainer, AnMbrDiskAndABareVolumeAreReadToo) {
  FatSpec layout = hard_disk_volume(512, 4400, "MBRDISK");
  Bytes volume = build_fat(layout, music_tree(8));
  HardDiskGeometry g{0, 8, 17, 512};
  Bytes mbr = make_mbr_disk({volume});
  // Rounds up to whole cylinders of 8 * 17 * 512 = 69,632 bytes: a volume of 2,252,800 bytes
  // divides to 32 and gets 33. The resize then pads with zeros, so the file is as long as its
  // header claims.
  g.cylinders = static_cast<uint32_t>(mbr.size() / (8 * 17 * 512)) + 1;
  mbr.resize(static_cast<size_t>(g.cylinders) * 8 * 17 * 512, 0);
  EXPECT_EQ(list_image(make_hdi(mbr, g)), "HDI\n" + expected_listing(music_tree(8), ":", "MBRDISK"));
  // The same volume with no partition table before it: its boot sector is the disk's first sector.
  Bytes bare = volume;
  g.cylinders = static_cast<uint32_t>(bare.size() / (8 * 17 * 512)) + 1;
  bare.resize(static_cast<size_t>(g.cylinders) * 8 * 17 * 512, 0);
  EXPECT_EQ(list_image(make_hdi(bare, g)), "HDI\n" + expected_listing(music_tree(8), ":", "MBRDISK"));
}

TEST(ImageContainer, Fat32AndTwoKilobyteSectorsAndBigClusters) {
  struct Case {
    const char* what;
    FatSpec layout;
  };
  FatSpec fat32 = hard_disk_volume(512, 4400, "FAT32", 0);
  // A volume of 4,400 sectors has far fewer clusters than the 65,525 where FAT32 normally starts,
  // so the reader cannot tell this type from the cluster count alone.
  fat32.fat_bits = 32;
  FatSpec big = hard_disk_volume(2048, 1100, "TWOK", 256);
  FatSpec clusters = big;
  // Four sectors of 2,048 bytes make the 8 KiB cluster.
  clusters.cluster_sectors = 4;
  clusters.label = "CLUSTERS";
  for (const Case& c : {Case{"FAT32", fat32}, Case{"2048-byte sectors", big}, Case{"8 KiB clusters", clusters}}) {
    SCOPED_TRACE(c.what);
    std::vector<Partition> partitions(1);
    partitions[0].volume = build_fat(c.layout, music_tree(10));
    HardDiskGeometry g;
    Bytes disk = make_pc98_disk(partitions, g);
    EXPECT_EQ(list_image(make_hdi(disk, g)), "HDI\n" + expected_listing(music_tree(10), ":", c.layout.label));
  }
}

TEST(ImageContainer, APartitionOfAnotherSystemIsANoteAndTheOthersAreRead) {
  std::vector<Partition> partitions = two_partitions();
  Partition linux_partition;
  linux_partition.volume.assign(300000, 0x11);
  linux_partition.mid = 0x00;
  linux_partition.sid = 0x62;
  // Inserted in the middle so that numbering is tested: a partition that is passed over keeps its
  // number, and the second DOS volume moves from ":2:" to ":3:".
  partitions.insert(partitions.begin() + 1, linux_partition);
  HardDiskGeometry g;
  Bytes disk = make_pc98_disk(partitions, g);
  EXPECT_EQ(list_image(make_hdi(disk, g)),
            "HDI\n" + expected_listing(music_tree(6), ":1:", "FIRST") +
                ":2:/ 0 08 [] passed over: partition 2 holds no DOS file system (type 00h 62h)\n" +
                expected_listing(music_tree(7), ":3:", "\x83\x7D\x83\x8A"));
}

std::string fixture(const std::string& name) {
  return std::string(KAVRO_FIXTURES_DIR) + "/images/real/" + name;
}

TEST(ImageContainer, TheRealImagesAreWalkedWithoutANote) {
  for (const char* name : {"hstdrvnt.hdm", "npmouse.hdm"}) {
    SCOPED_TRACE(name);
    // GTEST_SKIP returns from the whole test, so one absent file also ends the loop for any name
    // after it.
    if (!std::ifstream(fixture(name))) GTEST_SKIP() << "the shared fixtures are absent: " << fixture(name);
    std::string listing = list_image_file(fixture(name));
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ(listing.rfind("raw disk\n", 0), 0u) << listing;
    EXPECT_EQ(listing.find("passed over"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("unreadable"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("! "), std::string::npos) << listing;
    // One newline belongs to the kind line, so more than three means at least three entries.
    EXPECT_GT(std::count(listing.begin(), listing.end(), '\n'), 3);
  }
}

}  // namespace
}  // namespace kavro::test
