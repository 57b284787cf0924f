// How often a libarchive container is read: an entry that the rows and the
// probes read as the cataloguer does (the head, through to the end, back to
// byte 9, the last 512 bytes, the head again) never sends its container
// back to its first byte, and a ZIP entry read again from a place behind
// what is kept starts from its own local header. A ZIP whose central
// directory cannot be read lists its entries from their local headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_container.h"
#include "catalogue/kinds.h"
#include "platform/platform.h"
#include "support/container_walk.h"
#include "support/image_builder.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace kavro::archive {
namespace {

using container::EntryNote;

// A host file that counts what is read of it: the bytes, the reads that
// begin at its first byte, and the lowest offset read since the last mark.
class CountingFile final : public platform::File {
 public:
  explicit CountingFile(std::unique_ptr<platform::File> file) : file_(std::move(file)) {}
  size_t read(uint8_t* buffer, size_t n) override {
    const size_t got = file_->read(buffer, n);
    if (got > 0) {
      if (position_ == 0) ++starts_;
      lowest_ = std::min(lowest_, position_);
      bytes_ += got;
    }
    position_ += got;
    return got;
  }
  bool seek(uint64_t offset) override {
    position_ = offset;
    return file_->seek(offset);
  }
  uint64_t size() override { return file_->size(); }
  bool failed(std::string& reason) const override { return file_->failed(reason); }

  // Read by the test, which keeps a pointer after the container took the file.
  uint64_t bytes_ = 0;
  int starts_ = 0;
  uint64_t lowest_ = UINT64_MAX;

 private:
  std::unique_ptr<platform::File> file_;
  uint64_t position_ = 0;
};

bool make_with(const std::string& folder, const std::string& command) {
  std::string out, err;
  const int status = test::shell_run("cd " + test::shell_quote(folder) + " && " + command, out, err);
  if (status != 0) ADD_FAILURE() << command << ": " << status << " " << err;
  return status == 0;
}

// Bytes that deflate shrinks to about a half: words of a small vocabulary.
std::string text_bytes(size_t count, uint32_t seed) {
  static const char* const words[] = {"sakura", "haru", "no", "ogawa", "momiji", "yuki", "kaze", "tsuki",
                                      "hoshi",  "umi",  "yama", "kawa", "hana",   "tori", "sora", "ame"};
  std::string bytes;
  uint32_t state = seed;
  while (bytes.size() < count) {
    state = state * 1103515245u + 12345u;
    bytes += words[(state >> 16) % 16];
    bytes += (state >> 8) % 7 == 0 ? '\n' : ' ';
  }
  bytes.resize(count);
  return bytes;
}

// Bytes that deflate shrinks to a few per cent (a chunk repeated, each copy
// numbered), so that the entries before one take little of the container.
std::string repeated_bytes(size_t count, uint32_t seed) {
  const std::string chunk = text_bytes(1000, seed);
  std::string bytes;
  for (size_t copy = 0; bytes.size() < count; ++copy) bytes += chunk + std::to_string(copy) + "\n";
  bytes.resize(count);
  return bytes;
}

std::string read_at(platform::File& file, uint64_t offset, size_t n) {
  std::string bytes(n, '\0');
  if (!file.seek(offset)) return "";
  size_t got = 0;
  while (got < n) {
    const size_t step = file.read(reinterpret_cast<uint8_t*>(bytes.data()) + got, std::min<size_t>(n - got, 4096));
    if (step == 0) break;
    got += step;
  }
  bytes.resize(got);
  return bytes;
}

// What the cataloguer does to an entry that no row takes: the LHA probe's
// head, the rows' read through to the end and back to byte 9, the probes
// after the rows (the head, 257, 32769, the last 512 bytes as a VHD footer,
// the head again). Returns whether every read gave the entry's bytes.
bool read_as_cataloguer(platform::File& file, const std::string& bytes) {
  const uint64_t size = bytes.size();
  bool same = read_at(file, 0, 2048) == bytes.substr(0, 2048);
  same = same && read_at(file, 0, size) == bytes;
  same = same && read_at(file, 9, 4096) == bytes.substr(9, 4096);
  same = same && read_at(file, 257, 5) == bytes.substr(257, 5);
  same = same && read_at(file, 32769, 5) == bytes.substr(32769, 5);
  same = same && read_at(file, size - 512, 512) == bytes.substr(size - 512);
  same = same && read_at(file, 0, 4096) == bytes.substr(0, 4096);
  same = same && read_at(file, 200, 1024) == bytes.substr(200, 1024);
  return same;
}

struct Opened {
  CountingFile* counts = nullptr;  // owned by the container
  std::unique_ptr<container::Container> container;
};

Opened open_counted(const std::string& path) {
  Opened opened;
  std::string reason;
  std::unique_ptr<platform::File> host = platform::host_file_system().open_read(path, reason);
  EXPECT_TRUE(host) << path << ": " << reason;
  if (!host) return opened;
  auto counting = std::make_unique<CountingFile>(std::move(host));
  opened.counts = counting.get();
  const container::Kind* kind = test::find_kind(*counting, archive_kinds, archive_kind_count);
  EXPECT_NE(kind, nullptr) << path;
  if (kind == nullptr) return opened;
  counting->seek(0);
  counting->bytes_ = 0;
  counting->starts_ = 0;
  opened.container = kind->open(std::move(counting), reason);
  EXPECT_TRUE(opened.container) << path << ": " << reason;
  return opened;
}

struct Packing {
  const char* tool;
  const char* archive;
  const char* command;  // run in the folder of the entries
};

const Packing packings[] = {
    {"gzip", "entries.tar.gz", "tar czf ../entries.tar.gz *"},
    {"bzip2", "entries.tar.bz2", "tar cjf ../entries.tar.bz2 *"},
    {"zip", "entries.zip", "zip -q ../entries.zip *"},
    {"zip", "stored.zip", "zip -q -0 ../stored.zip *"},
    {"7zz", "entries.7z", "7zz a -bd ../entries.7z . >/dev/null"},
    {"gcab", "entries.cab", "gcab -z -c ../entries.cab *"},
};

constexpr size_t kEntries = 40;
constexpr size_t kEntryBytes = 70 * 1024;  // whole sectors: probed at its end

// Forty entries of 70 KiB, each read as the cataloguer reads it: the
// container is read from its first byte once (a ZIP up to three times: the
// library's bid, its first local header, the search for that header before
// the first entry's data), and about once over in all,
// where each return to an entry's start used to read the container again
// from its first byte (forty times over the bytes before the entry).
TEST(ArchiveReread, EntriesReadAsTheCataloguerDoesNeverRestartTheContainer) {
  test::TempDir dir;
  std::vector<std::string> contents;
  for (size_t i = 0; i < kEntries; ++i) {
    contents.push_back(text_bytes(kEntryBytes, static_cast<uint32_t>(i + 1)));
    char name[16];
    snprintf(name, sizeof name, "E%02zu.DAT", i);
    dir.write(std::string("in/") + name, contents.back());
  }
  for (const Packing& packing : packings) {
    if (!test::have_program(packing.tool)) {
      std::cout << "skipped " << packing.archive << ": " << packing.tool << " is not installed\n";
      continue;
    }
    if (!make_with(dir.path() + "/in", packing.command)) continue;
    Opened opened = open_counted(dir.path() + "/" + packing.archive);
    if (!opened.container) continue;
    const uint64_t archive_size = opened.counts->size();
    size_t index = 0;
    container::Entry entry;
    while (opened.container->next(entry)) {
      ASSERT_LT(index, kEntries) << packing.archive;
      std::string reason;
      std::unique_ptr<platform::File> file = opened.container->open(reason);
      ASSERT_TRUE(file) << packing.archive << " " << entry.name << ": " << reason;
      EXPECT_TRUE(read_as_cataloguer(*file, contents[index])) << packing.archive << " " << entry.name;
      ++index;
    }
    EXPECT_EQ(index, kEntries) << packing.archive;
    EXPECT_EQ(opened.container->error(), "") << packing.archive;
    EXPECT_LE(opened.counts->starts_, 3) << packing.archive;
    // The ZIP's central directory is read beside its entries.
    EXPECT_LE(opened.counts->bytes_, archive_size + archive_size / 4 + 65536) << packing.archive;
  }
}

// A ZIP entry read at a place behind its head and its window (the disk
// image that reads a file before the FAT it read last) is read again from
// its own local header, not from the container's first byte: the entries
// before it shrink to little, which the library would read through.
TEST(ArchiveReread, ZipEntryReadAgainStartsAtItsOwnLocalHeader) {
  if (!test::have_program("zip")) GTEST_SKIP() << "zip is not installed";
  test::TempDir dir;
  std::vector<std::string> contents;
  for (size_t i = 0; i < 8; ++i) {
    contents.push_back(repeated_bytes(400000, static_cast<uint32_t>(100 + i)));
    dir.write("in/B" + std::to_string(i) + ".DAT", contents.back());
  }
  ASSERT_TRUE(make_with(dir.path() + "/in", "zip -q ../big.zip B[0-7].DAT"));
  const std::string zip = dir.read("big.zip");
  Opened opened = open_counted(dir.path() + "/big.zip");
  ASSERT_TRUE(opened.container);
  container::Entry entry;
  for (size_t i = 0; i < 8; ++i) {
    ASSERT_TRUE(opened.container->next(entry));
    ASSERT_EQ(entry.name, "B" + std::to_string(i) + ".DAT");
    std::string reason;
    std::unique_ptr<platform::File> file = opened.container->open(reason);
    ASSERT_TRUE(file) << reason;
    // Where the entry's local header lies in the container.
    const size_t local_header = zip.find(std::string("PK\x03\x04", 4));
    size_t header = local_header;
    while (header != std::string::npos && zip.compare(header + 30, 6, entry.name) != 0)
      header = zip.find(std::string("PK\x03\x04", 4), header + 4);
    ASSERT_NE(header, std::string::npos) << entry.name;
    EXPECT_EQ(read_at(*file, 0, 1000), contents[i].substr(0, 1000));
    EXPECT_EQ(read_at(*file, 399000, 1000), contents[i].substr(399000));
    opened.counts->lowest_ = UINT64_MAX;
    const uint64_t before = opened.counts->bytes_;
    for (uint64_t offset : {200000u, 100000u, 150000u}) {
      EXPECT_EQ(read_at(*file, offset, 5000), contents[i].substr(offset, 5000)) << i << " at " << offset;
    }
    // Three restarts of this entry alone, each of the entry's own bytes.
    // (The bytes just before its data are read once, to find its header.)
    EXPECT_GE(opened.counts->lowest_, header) << i;
    EXPECT_LE(opened.counts->bytes_ - before, 3 * (opened.counts->size() / 8 + 16384)) << i;
    EXPECT_FALSE(file->failed(reason)) << reason;
  }
  // The container's reader goes on after the entry read again.
  EXPECT_FALSE(opened.container->next(entry));
  EXPECT_EQ(opened.container->error(), "");
}

// The entry file keeps the bytes of a restarted entry the same through
// every packing, reading back and forth across the whole entry.
TEST(ArchiveReread, SeeksBackAndForthGiveTheEntrysBytes) {
  test::TempDir dir;
  const std::string big = text_bytes(300000, 7);
  dir.write("in/A.DAT", "first");
  dir.write("in/BIG.DAT", big);
  dir.write("in/Z.DAT", "last");
  for (const Packing& packing : packings) {
    if (!test::have_program(packing.tool) || !make_with(dir.path() + "/in", packing.command)) continue;
    Opened opened = open_counted(dir.path() + "/" + packing.archive);
    if (!opened.container) continue;
    container::Entry entry;
    bool found = false;
    while (opened.container->next(entry)) {
      if (entry.name != "BIG.DAT") continue;
      found = true;
      std::string reason;
      std::unique_ptr<platform::File> file = opened.container->open(reason);
      ASSERT_TRUE(file) << reason;
      for (uint64_t offset : {0u, 299990u, 100000u, 5u, 250000u, 70000u, 65530u, 131000u, 299999u, 9u}) {
        EXPECT_EQ(read_at(*file, offset, 4096), big.substr(offset, 4096)) << packing.archive << " at " << offset;
      }
      EXPECT_FALSE(file->failed(reason)) << packing.archive << ": " << reason;
    }
    EXPECT_TRUE(found) << packing.archive;
    EXPECT_EQ(opened.container->error(), "") << packing.archive;
  }
}

// A hard-disk image inside a ZIP is known by the probes of its head: the
// VHD footer, which lies at the entry's end, is looked for after them, so
// the entry is not inflated through before its kind is known (an image of
// 168 MB took two inflations more than its files needed).
TEST(ArchiveReread, AnImageInAZipIsKnownWithoutReadingTheEntryThrough) {
  if (!test::have_program("zip")) GTEST_SKIP() << "zip is not installed";
  test::ImageFolder root;
  root.files.push_back({"SONG.MID", test::Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0}});
  // What deflate cannot shrink fills the volume behind the song.
  std::string noise;
  uint32_t state = 98;
  for (size_t i = 0; i < 3000000; ++i) {
    state = state * 1103515245u + 12345u;
    noise += static_cast<char>(state >> 24);
  }
  root.files.push_back({"NOISE.DAT", test::Bytes(noise.begin(), noise.end())});
  test::HardDiskGeometry geometry;
  const test::Bytes volume = test::build_fat(test::hard_disk_volume(512, 8192, "ZIPPED"), root);
  const test::Bytes hdi = test::make_hdi(test::make_pc98_disk({test::Partition{volume}}, geometry), geometry);
  ASSERT_EQ(hdi.size() % 512, 0u);  // as a fixed VHD would be: its end is worth a look
  test::TempDir dir;
  dir.write("in/DISK.HDI", std::string(hdi.begin(), hdi.end()));
  ASSERT_TRUE(make_with(dir.path() + "/in", "zip -q ../disk.zip DISK.HDI"));
  Opened opened = open_counted(dir.path() + "/disk.zip");
  ASSERT_TRUE(opened.container);
  container::Entry entry;
  ASSERT_TRUE(opened.container->next(entry));
  std::string reason;
  std::unique_ptr<platform::File> file = opened.container->open(reason);
  ASSERT_TRUE(file) << reason;
  const uint64_t zip_size = opened.counts->size();
  ASSERT_GT(zip_size, 2500000u);
  const container::Kind* kind = catalogue::probe_before_rows(*file);
  if (kind == nullptr) kind = catalogue::probe_after_rows(*file);
  ASSERT_NE(kind, nullptr);
  EXPECT_STREQ(kind->name, "HDI");
  // The head of the entry, not the noise behind it.
  EXPECT_LT(opened.counts->bytes_, zip_size / 4);
}

// A ZIP cut in its central directory, one cut in its last entry, and one
// whose central directory lists nothing: the entries their local headers
// give are listed, and the container notes the damage. An empty ZIP (only
// its end record) lists nothing and notes nothing.
TEST(ArchiveDamage, ZipWithoutItsCentralDirectoryListsItsLocalHeaders) {
  if (!test::have_program("zip")) GTEST_SKIP() << "zip is not installed";
  test::TempDir dir;
  dir.write("in/A.MID", "MThd first song");
  dir.write("in/B.MID", text_bytes(50000, 3));
  dir.write("in/C.MID", "MThd last song");
  ASSERT_TRUE(make_with(dir.path() + "/in", "zip -q ../whole.zip A.MID B.MID C.MID"));
  const std::string whole = dir.read("whole.zip");
  const size_t directory = whole.find("PK\x01\x02");
  ASSERT_NE(directory, std::string::npos);
  const size_t last_entry = whole.rfind("PK\x03\x04", directory);
  // An end record of no entries whose directory begins where it stands.
  std::string end_record("PK\x05\x06", 4);
  end_record += std::string(12, '\0');
  for (int shift = 0; shift < 32; shift += 8) end_record += static_cast<char>((directory >> shift) & 0xFF);
  end_record += std::string(2, '\0');
  dir.write("cut_directory.zip", whole.substr(0, directory + 30));
  dir.write("cut_entry.zip", whole.substr(0, last_entry + 40));
  dir.write("empty_directory.zip", whole.substr(0, directory) + end_record);
  dir.write("empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));

  const std::string local_headers = "the entries are listed from their local headers";
  struct Case {
    const char* archive;
    std::vector<std::string> listed;  // path and head
    std::string error;
  } cases[] = {
      {"cut_directory.zip",
       {"/A.MID MThd first song", "/B.MID " + text_bytes(50000, 3).substr(0, 16), "/C.MID MThd last song"},
       "the central directory cannot be read: " + local_headers},
      {"cut_entry.zip", {"/A.MID MThd first song", "/B.MID " + text_bytes(50000, 3).substr(0, 16)},
       "the central directory cannot be read: " + local_headers},
      {"empty_directory.zip",
       {"/A.MID MThd first song", "/B.MID " + text_bytes(50000, 3).substr(0, 16), "/C.MID MThd last song"},
       "the central directory lists no entries: " + local_headers},
      {"empty.zip", {}, ""},
  };
  for (const Case& c : cases) {
    std::string reason;
    std::unique_ptr<platform::File> file =
        platform::host_file_system().open_read(dir.path() + "/" + c.archive, reason);
    ASSERT_TRUE(file) << reason;
    test::WalkLimits limits;
    limits.read_limit = 16;
    test::WalkResult result;
    test::walk_container(std::move(file), c.archive, archive_kinds, archive_kind_count, limits, result);
    std::vector<std::string> listed;
    for (const test::WalkedEntry& entry : result.entries) {
      if (entry.note == EntryNote::kNone) listed.push_back(entry.path.substr(entry.path.find('/')) + " " + entry.head);
    }
    EXPECT_EQ(listed, c.listed) << c.archive;
    std::vector<std::string> errors;
    if (!c.error.empty()) errors.push_back(std::string(c.archive) + ": " + c.error);
    EXPECT_EQ(result.errors, errors) << c.archive;
  }
}

}  // namespace
}  // namespace kavro::archive
