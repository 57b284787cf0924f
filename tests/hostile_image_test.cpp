// Damaged disk images: every case is read to its end through the Kind rows
// with nothing but notes for what cannot be read, and the good files listed
// with their bytes. The sanitizer build runs the same table.
#include <gtest/gtest.h>

#include <functional>

#include "image/disk.h"
#include "image/image_formats.h"
#include "support/bytes_file.h"
#include "support/image_builder.h"
#include "support/image_listing.h"
#include "support/image_music.h"

namespace kavro::test {
namespace {

// The 2HD layout of the builder: boot sector, two FATs of 2 sectors, a root
// of 6 sectors, cluster 2 at sector 11; sectors of 1024 bytes.
constexpr size_t kSector = 1024;
constexpr size_t kFat = 1 * kSector;
constexpr size_t kRoot = 5 * kSector;
constexpr size_t kData = 11 * kSector;

// A.MID clusters 2-4, B.MID 5, E.MID 6, folder DIR 7 with C.MID at 8; the
// root's entries in that order.
ImageFolder damage_tree() {
  ImageFolder root;
  root.files.push_back({"A.MID", song_bytes(1, 3000)});
  root.files.push_back({"B.MID", song_bytes(2, 1000)});
  ImageFolder dir;
  dir.name = "DIR";
  dir.files.push_back({"C.MID", song_bytes(3, 900)});
  root.folders.push_back(dir);
  root.files.push_back({"E.MID", song_bytes(4, 500)});
  return root;
}

Bytes base() {
  FatSpec layout = floppy_2hd();
  return build_fat(layout, damage_tree());
}

void set_fat12(Bytes& image, uint32_t cluster, uint32_t value) {
  for (size_t fat = 0; fat < 2; ++fat) {
    size_t at = kFat + fat * 2 * kSector + cluster * 3 / 2;
    if (cluster & 1) {
      image[at] = static_cast<uint8_t>((image[at] & 0x0F) | (value << 4));
      image[at + 1] = static_cast<uint8_t>(value >> 4);
    } else {
      image[at] = static_cast<uint8_t>(value);
      image[at + 1] = static_cast<uint8_t>((image[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
    }
  }
}

size_t root_entry(int index) { return kRoot + static_cast<size_t>(index) * 32; }
size_t cluster_at(uint32_t cluster) { return kData + (cluster - 2) * kSector; }

const FloppyGeometry k2hd;

struct DamageCase {
  const char* what;
  std::function<Bytes()> make;
  std::vector<std::string> present;  // lines (or parts of lines) that must be there
  std::vector<std::string> absent;
};

// The line of a good file of the tree, as the listing gives it.
std::string good(const std::string& path, uint32_t seed, size_t size) {
  ImageFolder one;
  one.files.push_back({"X", song_bytes(seed, size)});
  std::string line = expected_listing(one, ":", "");
  return ":" + path + line.substr(line.find(' '));
}

std::vector<DamageCase> cases() {
  const std::string a = good("/A.MID", 1, 3000), b = good("/B.MID", 2, 1000), c = good("/DIR/C.MID", 3, 900),
                    e = good("/E.MID", 4, 500);
  return {
      {"undamaged", [] { return base(); }, {a, b, c, e}, {"!", "unreadable"}},
      {"a chain that loops back",
       [] {
         Bytes i = base();
         set_fat12(i, 3, 2);
         return i;
       },
       {":/A.MID 3000 20 [] ! the file's cluster chain loops", b, c, e},
       {}},
      // Only the clusters the size needs are the file's: a loop after them
      // costs nothing and takes nothing from it.
      {"a chain that loops on itself after the size",
       [] {
         Bytes i = base();
         set_fat12(i, 5, 5);
         return i;
       },
       {a, b, c, e},
       {"!"}},
      {"a chain that loops back on its last cluster",
       [] {
         Bytes i = base();
         set_fat12(i, 4, 4);
         return i;
       },
       {a, b, c, e},
       {"!"}},
      {"a chain that loops within its size",
       [] {
         Bytes i = base();
         set_fat12(i, 3, 3);
         return i;
       },
       {":/A.MID 3000 20 [] ! the file's cluster chain loops", b, c, e},
       {}},
      {"a chain that leaves the volume",
       [] {
         Bytes i = base();
         set_fat12(i, 3, 0xF00);
         return i;
       },
       {":/A.MID 3000 20 [] ! the file's cluster chain is broken", b, c, e},
       {}},
      {"a free cluster inside a chain",
       [] {
         Bytes i = base();
         set_fat12(i, 2, 0);
         return i;
       },
       {":/A.MID 3000 20 [] ! the file's cluster chain is broken", b, c, e},
       {}},
      {"chains that cross",
       [] {
         Bytes i = base();
         set_fat12(i, 2, 5);  // A runs into B's cluster and ends with it
         return i;
       },
       {":/A.MID 3000 20 [] ! the file's cluster chain ends before its size", b, c, e},
       {}},
      {"a size longer than the chain",
       [] {
         Bytes i = base();
         put32(i, root_entry(1) + 28, 5000);
         return i;
       },
       {":/B.MID 5000 20 [] ! the file's cluster chain ends before its size", a, c, e},
       {}},
      {"a size larger than the volume",
       [] {
         Bytes i = base();
         put32(i, root_entry(1) + 28, 0xFFFFFFFF);
         return i;
       },
       {":/B.MID 4294967295 20 [] ! the file's size is larger than its volume", a, c, e},
       {}},
      {"a first cluster out of range",
       [] {
         Bytes i = base();
         put16(i, root_entry(1) + 26, 0xFFF);
         return i;
       },
       {":/B.MID 1000 20 [] ! the file's first cluster lies outside its volume", a, c, e},
       {}},
      {"a folder whose chain loops",
       [] {
         Bytes i = base();
         set_fat12(i, 7, 7);
         // Deleted entries after C.MID, no end mark: the walk must go on.
         for (size_t at = cluster_at(7) + 3 * 32; at < cluster_at(8); at += 32) i[at] = 0xE5;
         return i;
       },
       {":/DIR 0 10 [] unreadable: the folder cannot be read to its end: its clusters lead back to a folder read "
        "already",
        a, b, c, e},
       {}},
      {"a folder that holds itself",
       [] {
         Bytes i = base();
         // C.MID's entry becomes a subfolder naming DIR's own cluster.
         size_t at = cluster_at(7) + 2 * 32;
         i[at + 11] = 0x10;
         put16(i, at + 26, 7);
         return i;
       },
       {":/DIR/C.MID 0 10 [] unreadable: the folder cannot be read to its end: its clusters lead back to a folder "
        "read already",
        a, b, e},
       {}},
      {"a subfolder pointing at the root",
       [] {
         Bytes i = base();
         size_t at = cluster_at(7) + 2 * 32;
         i[at + 11] = 0x10;
         put16(i, at + 26, 0);
         return i;
       },
       {":/DIR/C.MID 0 10 [] unreadable: the folder cannot be read to its end: it points back at the root folder",
        a, b, e},
       {}},
      {"a folder cluster out of range",
       [] {
         Bytes i = base();
         put16(i, root_entry(3) + 26, 4000);
         return i;
       },
       {":/DIR 0 10 [] unreadable: the folder cannot be read to its end: its clusters lie outside the volume", a, b,
        e},
       {"C.MID"}},
      {"an FDI cut short in the middle of a file",
       [] {
         Bytes i = make_fdi(base(), k2hd);
         i.resize(4096 + cluster_at(3) + 100);
         return i;
       },
       {":/A.MID 3000 20 [] ! the image file is shorter than its tables say",
        ":/B.MID 1000 20 [] ! the image file is shorter than its tables say",
        ":/DIR 0 10 [] unreadable: the folder cannot be read to its end: the image file is shorter than its tables "
        "say"},
       {}},
      {"an FDI cut inside the FAT",
       [] {
         Bytes i = make_fdi(base(), k2hd);
         i.resize(4096 + kFat + 10);
         return i;
       },
       {"unreadable"},
       {"= "}},
      {"a D88 track beyond the file",
       [] {
         Bytes i = make_d88({{base(), k2hd, "D"}});
         put32(i, 0x20 + 4 * 1, 0x7FFFFFF0);  // track 1: clusters 2 to 6
         return i;
       },
       {":/A.MID 3000 20 [D] ! a sector is missing from the image",
        ":/B.MID 1000 20 [D] ! a sector is missing from the image",
        ":/E.MID 500 20 [D] ! a sector is missing from the image", ":/DIR/C.MID 900 20 [D] ="},
       {}},
      {"D88 tracks that overlap",
       [] {
         Bytes i = make_d88({{base(), k2hd, "D"}});
         put32(i, 0x20 + 4 * 2, static_cast<uint32_t>(i[0x20 + 4] | i[0x21 + 4] << 8 | i[0x22 + 4] << 16));
         return i;
       },
       {":/A.MID 3000 20 [D] =", ":/B.MID 1000 20 [D] ="},
       {}},
      {"a D88 whose size field lies beyond the file",
       [] {
         Bytes i = make_d88({{base(), k2hd, "D"}});
         put32(i, 0x1C, 0xFFFFFFF0);
         return i;
       },
       {":/A.MID 3000 20 [D] =", ":/E.MID 500 20 [D] ="},
       {"!"}},
      {"a D88 whose size field is too small",
       [] {
         Bytes i = make_d88({{base(), k2hd, "D"}});
         put32(i, 0x1C, 0x2B0 + 20000);
         return i;
       },
       // The disk ends inside track 2: what lies before is read.
       {":/A.MID 3000 20 [D] =", ":/E.MID 500 20 [D] =", ":/DIR/C.MID 900 20 [D] ! a sector is missing from the image"},
       {}},
      {"a D88 sector count of 1000h",
       [] {
         Bytes i = make_d88({{base(), k2hd, "D"}});
         for (size_t t = 0; t < 154; ++t) {
           size_t track = i[0x20 + 4 * t] | i[0x21 + 4 * t] << 8 | i[0x22 + 4 * t] << 16;
           put16(i, track + 4, 0x1000);
         }
         return i;
       },
       {":/A.MID 3000 20 [D] =", ":/DIR/C.MID 900 20 [D] ="},
       {"!"}},
      {"an NFD r1 track table outside the file",
       [] {
         Bytes i = make_nfd_r1(base(), k2hd, "");
         put32(i, 0x120 + 4 * 1, 0x7FFFFFF0);
         return i;
       },
       // Its sectors are missing, and those of later tracks are taken from
       // the wrong place: what is in track 0 is still listed.
       {":/A.MID 3000 20 [] ! a sector is missing from the image", ":/B.MID 1000 20 [] ! a sector is missing",
        ":/E.MID 500 20 [] ! a sector is missing"},
       {}},
      {"an FDD sector offset outside the file",
       [] {
         Bytes i = make_fdd(base(), k2hd);
         // Track 1's third ID is R 5: cluster 3, in A.MID.
         put32(i, 0xDC + (1 * 26 + 2) * 12 + 8, 0x7FFFFFF0);
         return i;
       },
       {":/A.MID 3000 20 [] ! a sector is missing from the image", b, c, e},
       {}},
      {"a BPB whose sizes leave no data",
       [] {
         Bytes i = base();
         put16(i, 0x16, 0xFFFF);
         return i;
       },
       {":/ 0 08 [] unreadable: the boot sector's sizes leave no room for files"},
       {"A.MID"}},
  };
}

TEST(HostileImage, DamagedImagesGiveNotesAndTheGoodFiles) {
  for (const DamageCase& c : cases()) {
    SCOPED_TRACE(c.what);
    std::string listing = list_image(c.make());
    for (const std::string& part : c.present) EXPECT_NE(listing.find(part), std::string::npos) << part << "\n" << listing;
    for (const std::string& part : c.absent) EXPECT_EQ(listing.find(part), std::string::npos) << part << "\n" << listing;
  }
}

// PC-98 partition tables with entries that overlap, repeat, lie beyond the
// disk or end before they begin: each FAT volume is listed once.
TEST(HostileImage, ImpossiblePartitionEntriesAreLeftOut) {
  FatSpec layout = hard_disk_volume(512, 4400, "ONLY");
  std::vector<Partition> partitions(1);
  partitions[0].volume = build_fat(layout, damage_tree());
  HardDiskGeometry g;
  Bytes disk = make_pc98_disk(partitions, g);
  for (size_t i = 1; i < 16; ++i) {
    size_t at = g.sector_bytes + i * 32;
    std::copy(disk.begin() + g.sector_bytes, disk.begin() + g.sector_bytes + 32, disk.begin() + at);
  }
  // Entry 3 beyond the disk, entry 4 at sector 0, entry 5 ending before it begins.
  put16(disk, g.sector_bytes + 2 * 32 + 10, 60000);
  put16(disk, g.sector_bytes + 3 * 32 + 10, 0);
  put16(disk, g.sector_bytes + 4 * 32 + 14, 0);
  EXPECT_EQ(list_image(make_hdi(disk, g)), "HDI\n" + expected_listing(damage_tree(), ":", "ONLY"));
}

}  // namespace
}  // namespace kavro::test

namespace kavro::test {
namespace {

// A read that runs past the last stretch the container stored, or into a
// hole between two, fails with the reason instead of reading on.
TEST(HostileImage, ReadsPastTheStoredSectorsFail) {
  std::vector<image::SectorRecord> records;
  for (uint32_t r = 1; r <= 4; ++r) {
    if (r == 3) continue;
    image::SectorRecord record;
    record.r = r;
    record.size_code = 3;
    record.file_offset = (r - 1) * 1024;
    records.push_back(record);
  }
  image::Disk disk = image::place_sectors(records, 4096, 2);
  BytesFile file(Bytes(4096, 0x5A));
  image::DiskReader reader(file, disk);
  uint8_t out[4096];
  EXPECT_TRUE(reader.read(0, out, 2048));
  EXPECT_FALSE(reader.read(1024, out, 2048));
  EXPECT_EQ(reader.reason(), "a sector is missing from the image");
  EXPECT_TRUE(reader.read(3072, out, 1024));
  EXPECT_FALSE(reader.read(3072, out, 2048));
  EXPECT_EQ(reader.reason(), "the image ends before the volume does");
}

}  // namespace
}  // namespace kavro::test
