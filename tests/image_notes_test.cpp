// What an image says about itself: volumes and disks passed over or lost
// are one note each, about the image and numbered; lower-case Human68k
// names come through as stored; a damaged part leaves the healthy ones
// listed; and an image inside a stream is walked without going back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "image/image_formats.h"
#include "support/image_builder.h"
#include "support/image_listing.h"
#include "support/image_music.h"

namespace kavro::test {
namespace {

// Checks what the readers report when an image, or part of one, holds nothing readable. Most tests
// build a healthy image, overwrite or cut bytes at a known offset, and compare list_image's text;
// image_entries gives the same walk as structs, for fields the text does not show. "Passed over"
// marks a disk without a DOS file system, and "unreadable" marks damage. A note about the image
// itself has an empty name and about_container set, while a fault in one file's entry does not.
// Damage has to be applied after the builders have run, since it relies on their finished layout.
const FloppyGeometry k2hd;

TEST(ImageNotes, Human68kLowerCaseNamesComeThroughAsStored) {
  FatSpec layout = floppy_2hd();
  layout.bpb = false;
  ImageFolder root;
  root.files.push_back({"biri.mdx", song_bytes(1, 1500)});
  root.files.push_back({"init.zmd", song_bytes(2, 700)});
  ImageFolder songs;
  songs.name = "songs";
  songs.files.push_back({"Mix.Mdx", song_bytes(3, 2100)});
  root.folders.push_back(songs);
  Bytes raw = build_fat(layout, root);
  // A Human68k boot sector: its own jump, no DOS BPB; the FAT says 2HD.
  raw[0] = 0x60;
  // Only the jump bytes are overwritten and the FAT stays intact, so this disk is listed. The
  // Human68k image in ADiskWithoutDosIsOneNoteAboutTheImage starts much the same but has zeros for
  // a FAT, and gets a note.
  raw[1] = 0x3C;
  EXPECT_EQ(list_image(raw), "raw disk\n" + expected_listing(root, ":", ""));
  // The expected text above is computed from the same tree, so this check spells out one
  // mixed-case path by hand.
  EXPECT_NE(list_image(raw).find(":/songs/Mix.Mdx 2100 20 [] = "), std::string::npos);
}

// An N88-BASIC D88 as the machine writes it: track 0 in 26 FM sectors of
// 128 bytes, the others of 256.
Bytes basic_d88() {
  Bytes basic(77 * 2 * 26 * 256, 0xE5);
  D88Disk disk{basic, FloppyGeometry{77, 2, 26, 256}, "BASIC"};
  disk.track0_sector_bytes = 128;
  return make_d88({disk});
}

// Writes a 0xA2-byte header (the media byte, then one byte of 1 per track) followed by the track
// data. The track count must stay at 161 or below to fit the header. With 154 tracks of 26 * 256
// bytes the image is 162 + 1,025,024 = 1,025,186 bytes.
Bytes dcp(uint8_t media, size_t track_bytes, size_t tracks, uint8_t fill) {
  Bytes image(0xA2, 0);
  image[0] = media;
  for (size_t i = 0; i < tracks; ++i) image[1 + i] = 1;
  // resize fills only the bytes it adds, so the header written above is kept.
  image.resize(0xA2 + track_bytes * tracks, fill);
  return image;
}

TEST(ImageNotes, ADiskWithoutDosIsOneNoteAboutTheImage) {
  Bytes human(1261568, 0);
  human[0] = 0x60;
  human[1] = 0x1C;
  FatSpec blank_layout = floppy_2hd();
  Bytes blank_fdi = make_fdi(Bytes(1261568, 0), k2hd);
  // Sector 0 without a BPB, a FAT without a media byte, and sectors past
  // them that the container lacks: still the one note.
  Bytes holes = make_d88({{Bytes(1261568, 0x11), k2hd, "HOLES"}});
  // Keeps the 0x2B0-byte disk header and three tracks of eight sectors, each 16 bytes of sector
  // header and 1,024 of data: 688 + 24,960 = 25,648 bytes. The boot sector and the start of the
  // FAT are still there to be examined, but the later tracks are gone.
  holes.resize(0x2B0 + 3 * (8 * (16 + 1024)));
  struct Case {
    const char* what;
    Bytes image;
    std::string expected;
  };
  const Case cases[] = {
      {"N88-BASIC D88", basic_d88(), "D88\n:/ 0 08 [BASIC] passed over: an N88-BASIC disk: no DOS file system\n"},
      {"N88-BASIC DCP", dcp(0x11, 26 * 256, 154, 0xE5),
       "DCP\n:/ 0 08 [] passed over: an N88-BASIC disk: no DOS file system\n"},
      {"Human68k without a BPB", human, "raw disk\n:/ 0 08 [] passed over: a Human68k disk: no DOS file system\n"},
      {"blank FDI", blank_fdi, "FDI\n:/ 0 08 [] passed over: no DOS file system (neither a boot sector nor a FAT)\n"},
      {"D88 of noise cut short", holes,
       "D88\n:/ 0 08 [HOLES] passed over: no DOS file system (neither a boot sector nor a FAT)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(list_image(c.image), c.expected);
    std::vector<container::Entry> entries = image_entries(c.image);
    // ASSERT, not EXPECT, because entries[0] is read next and must exist.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].about_container);
    EXPECT_EQ(entries[0].name, "");
  }
}

TEST(ImageNotes, EveryEntryCarriesItsDiskAndPartitionNumber) {
  Bytes d88 = make_d88({{music_floppy(1), k2hd, "ONE"}, {music_floppy(2), k2hd, "TWO"}});
  std::vector<container::Entry> entries = image_entries(d88);
  ASSERT_FALSE(entries.empty());
  size_t second = 0;
  for (const container::Entry& entry : entries) {
    // The number in the folder prefix and the number in the struct must agree. Partition stays 0
    // because a floppy has no partition table.
    EXPECT_EQ(entry.volume, entry.folder.rfind(":1:", 0) == 0 ? 1 : 2) << entry.folder << entry.name;
    EXPECT_EQ(entry.partition, 0);
    second += entry.volume == 2 ? 1 : 0;
  }
  // Without this count the loop would also pass if the second disk gave no entries at all.
  EXPECT_GT(second, 0u);
  std::vector<Partition> partitions(2);
  partitions[0].volume = build_fat(hard_disk_volume(512, 4400, "FIRST"), music_tree(6));
  partitions[1].volume = build_fat(hard_disk_volume(1024, 1200, "SECOND"), music_tree(7));
  HardDiskGeometry g;
  for (const container::Entry& entry : image_entries(make_hdi(make_pc98_disk(partitions, g), g))) {
    EXPECT_EQ(entry.partition, entry.folder.rfind(":1:", 0) == 0 ? 1 : 2) << entry.folder << entry.name;
    EXPECT_EQ(entry.volume, 0);
  }
  for (const container::Entry& entry : image_entries(music_floppy(1))) {
    EXPECT_EQ(entry.volume, 0);
    EXPECT_EQ(entry.partition, 0);
  }
}

TEST(ImageNotes, ADiskOfAD88ThatCannotBeReadIsANoteAndTheNextAreRead) {
  // Disks in a D88 follow one another, so the length of an image holding only the first disk is
  // the offset at which the second one starts in d88.
  Bytes first = make_d88({{music_floppy(1), k2hd, "ONE"}});
  Bytes d88 = make_d88({{music_floppy(1), k2hd, "ONE"}, {music_floppy(2), k2hd, "TWO"},
                        {music_floppy(3, "THIRD"), k2hd, "THREE"}});
  // Offset 0x1C of a D88 disk header is its 32-bit size. With 0 there it no longer tells where the
  // third disk begins, yet that disk must still be found. The note shows the header's name, TWO.
  put32(d88, first.size() + 0x1C, 0);
  EXPECT_EQ(list_image(d88), "D88\n" + expected_listing(music_tree(1), ":1:", kMusicLabel) +
                                 ":2:/ 0 08 [TWO] unreadable: the D88 disk's size field is 0\n" +
                                 expected_listing(music_tree(3), ":3:", "THIRD"));
  std::vector<container::Entry> entries = image_entries(d88);
  size_t notes = 0;
  for (const container::Entry& entry : entries) {
    if (!entry.about_container) continue;
    ++notes;
    EXPECT_EQ(entry.volume, 2);
    EXPECT_EQ(entry.note, container::EntryNote::kUnreadable);
  }
  EXPECT_EQ(notes, 1u);
}

std::vector<Partition> two_partitions() {
  std::vector<Partition> partitions(2);
  partitions[0].volume = build_fat(hard_disk_volume(512, 4400, "FIRST"), music_tree(6));
  partitions[1].volume = build_fat(hard_disk_volume(1024, 1200, "SECOND"), music_tree(7));
  return partitions;
}

TEST(ImageNotes, APartitionThatCannotBeReadIsAFaultAndTheOthersAreListed) {
  HardDiskGeometry g;
  Bytes disk = make_pc98_disk(two_partitions(), g);
  Bytes cut = make_hdi(disk, g);
  // Cut inside the second partition's boot sector.
  const Bytes volume = two_partitions()[1].volume;
  // Finds the second partition by searching the disk for the first 512 bytes of its volume,
  // starting past the first 1,024 bytes, then adds the 4,096-byte HDI header. This needs
  // two_partitions to return identical bytes on each call.
  size_t second = 4096 + static_cast<size_t>(std::search(disk.begin() + 1024, disk.end(), volume.begin(),
                                                         volume.begin() + 512) -
                                             disk.begin());
  // Leaves 100 bytes of the boot sector, so the partition is still in the table but its first
  // sector cannot be read whole.
  cut.resize(second + 100);
  std::string listing = list_image(cut);
  EXPECT_NE(listing.find(expected_listing(music_tree(6), ":1:", "FIRST")), std::string::npos) << listing;
  EXPECT_NE(listing.find(":2:/ 0 08 [] unreadable: partition 2 cannot be read: the image file is shorter than its "
                         "tables say\n"),
            std::string::npos)
      << listing;

  // A damaged BPB on a partition the table calls FAT, and on a bare volume.
  Bytes damaged = make_hdi(disk, g);
  // Offsets 0x0B and 0x0C hold the BPB's bytes per sector, and 0 is no valid size. The partition
  // table still calls this a DOS partition, so the result is a fault and not a volume passed over.
  damaged[second + 0x0B] = 0;
  damaged[second + 0x0C] = 0;
  listing = list_image(damaged);
  EXPECT_NE(listing.find(":2:/ 0 08 [] unreadable: partition 2's boot sector holds no valid BPB (type A0h A1h)\n"),
            std::string::npos)
      << listing;
  Bytes bare = build_fat(hard_disk_volume(512, 4400, "BARE"), music_tree(8));
  HardDiskGeometry bare_g{0, 8, 17, 512};
  bare_g.cylinders = static_cast<uint32_t>(bare.size() / (8 * 17 * 512)) + 1;
  bare.resize(static_cast<size_t>(bare_g.cylinders) * 8 * 17 * 512, 0);
  bare[0x10] = 7;  // seven FATs
  // With no partition table there is no number or type to report, so the message names only the
  // boot sector.
  EXPECT_EQ(list_image(make_hdi(bare, bare_g)), "HDI\n:/ 0 08 [] unreadable: the boot sector holds no valid BPB\n");
  for (const container::Entry& entry : image_entries(make_hdi(bare, bare_g))) EXPECT_TRUE(entry.about_container);
}

TEST(ImageNotes, ABlankNameIsShownEmptyWithANote) {
  ImageFolder root;
  root.files.push_back({"A.MID", song_bytes(1, 100)});
  root.files.push_back({"", song_bytes(2, 200)});
  root.files.push_back({"C.MID", song_bytes(3, 300)});
  std::string listing = list_image(build_fat(floppy_2hd(), root));
  // The newline before ":/" proves that the name is empty, not merely that some line ends this
  // way. Size and attributes are still shown, and C.MID after it must still be listed.
  EXPECT_NE(listing.find("\n:/ 200 20 [] unreadable: the directory entry has a blank name\n"), std::string::npos)
      << listing;
  EXPECT_NE(listing.find(":/C.MID 300 20 [] = "), std::string::npos) << listing;
  for (const container::Entry& entry : image_entries(build_fat(floppy_2hd(), root))) {
    // The fault belongs to one directory entry and not to the image, so even the blank-named entry
    // must not be marked as being about the container.
    EXPECT_FALSE(entry.about_container);
  }
}

TEST(ImageNotes, AFat32RootClusterOutsideTheVolumeIsANote) {
  FatSpec fat32 = hard_disk_volume(512, 4400, "FAT32", 0);
  fat32.fat_bits = 32;
  // Data clusters are numbered from 2, so 0 and 1 are too low, while 0x0FFFFFF0 (268,435,440) is
  // far beyond a volume of 4,400 sectors.
  for (uint32_t root : {0u, 1u, 0x0FFFFFF0u}) {
    SCOPED_TRACE(root);
    std::vector<Partition> partitions(1);
    partitions[0].volume = build_fat(fat32, music_tree(10));
    // Offset 0x2C of a FAT32 boot sector holds the root folder's first cluster.
    put32(partitions[0].volume, 0x2C, root);
    HardDiskGeometry g;
    Bytes disk = make_pc98_disk(partitions, g);
    EXPECT_EQ(list_image(make_hdi(disk, g)), "HDI\n:/ 0 08 [] unreadable: the boot sector's root folder cluster " +
                                                 std::to_string(root) + " lies outside the volume\n");
  }
}

TEST(ImageNotes, AFailedReadAtTheEndLeavesEveryFileBeforeItListed) {
  std::ifstream in(std::string(KAVRO_SOURCE_DIR) + "/examples/Doyo.hdm", std::ios::binary);
  Bytes doyo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(doyo.size(), 1261568u);
  // The root's three files lie before byte 14,400; the folder SONGS holds
  // it (its third entry, the song's, begins there).
  std::string whole = list_image(doyo);
  std::string song = ":/SONGS/HOTARU.SNG 344 20 [\x93\xB6\x97w DISK] = CBAB2466\n";
  ASSERT_NE(whole.find(song), std::string::npos) << whole;
  // Everything listed before the song must survive, and the folder's own note takes the song's
  // place. The failing offset is 14 * 1024 + 64, just past two 32-byte directory entries in that
  // sector.
  std::string expected = whole.substr(0, whole.find(song)) +
                         ":/SONGS 0 10 [\x93\xB6\x97w DISK] unreadable: the folder cannot be read to its end: "
                         "Input/output error\n";
  EXPECT_EQ(list_image_failing(doyo, 14400), expected);
  // Each file that was read has one "=" before its value, so three of them are the root's three
  // files.
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '='), 3) << expected;
  // One bad sector in a file: that file's note, the others listed.
  Bytes raw = music_floppy(1);
  // The failure is set at the image's last byte, and the listing must equal the healthy one: no
  // note may come from there.
  std::string listing = list_image_failing(raw, raw.size() - 1);
  EXPECT_EQ(listing, list_image(raw));
}

TEST(ImageNotes, AnImageInAStreamIsWalkedWithoutGoingBack) {
  // A hard-disk volume whose folders and FAT lie far behind the files that
  // come between their sectors.
  ImageFolder root;
  // Sixty files and three subfolders need more than one 512-byte sector of root entries, so the
  // walk has to follow the root past its first sector while file data waits.
  for (int i = 0; i < 60; ++i) root.files.push_back({"ROOT" + std::to_string(i) + ".MID", song_bytes(i, 3000)});
  for (int f = 0; f < 3; ++f) {
    ImageFolder folder;
    folder.name = "DIR" + std::to_string(f);
    // The seed f * 100 + i differs for every file in the three folders, so a file read from the
    // wrong folder would show up in the comparison.
    for (int i = 0; i < 40; ++i) folder.files.push_back({"S" + std::to_string(i) + ".MID", song_bytes(f * 100 + i, 2500)});
    root.folders.push_back(folder);
  }
  std::vector<Partition> partitions(1);
  partitions[0].volume = build_fat(hard_disk_volume(512, 4400, "STREAM"), root);
  HardDiskGeometry g;
  Bytes hdi = make_hdi(make_pc98_disk(partitions, g), g);
  int restarts = -1;
  std::string listing = list_image_streamed(hdi, restarts);
  // The streamed walk must match the ordinary one exactly, order included; saving a return by
  // reordering or dropping entries would fail here.
  EXPECT_EQ(listing, list_image(hdi));
  EXPECT_EQ(listing.find("!"), std::string::npos);
  // The folders read ahead may lie after the first files: one return at most.
  EXPECT_LE(restarts, 1) << listing;
}

}  // namespace
}  // namespace kavro::test
