// The libarchive containers through their Kind rows: archives made at test
// time by Debian's archivers from the music fixtures list the same entries
// with the same bytes; names, seeks, encrypted, damaged and hostile inputs.
#include "archive/archive_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/container_walk.h"
#include "support/host_files.h"
#include "support/lzh_fixtures.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace kavro::archive {
namespace {

namespace fs = std::filesystem;
using container::EntryNote;

std::unique_ptr<platform::File> open_host(const std::string& path) {
  std::string reason;
  std::unique_ptr<platform::File> file = platform::host_file_system().open_read(path, reason);
  EXPECT_TRUE(file) << path << ": " << reason;
  return file;
}

test::WalkResult walk(const std::string& path, const test::WalkLimits& limits = {}) {
  test::WalkResult result;
  std::unique_ptr<platform::File> file = open_host(path);
  if (file) {
    test::walk_container(std::move(file), fs::path(path).filename().string(), archive_kinds, archive_kind_count,
                         limits, result);
  }
  return result;
}

// Runs a command in `folder`; false (with the reason in the test's log) when
// the tool failed.
bool make_with(const std::string& folder, const std::string& command) {
  std::string out, err;
  const int status = test::shell_run("cd " + test::shell_quote(folder) + " && " + command, out, err);
  if (status != 0) ADD_FAILURE() << command << ": " << status << " " << err;
  return status == 0;
}

// Pseudo-random bytes (a linear congruential sequence), each masked.
std::string noise_bytes(size_t count, uint32_t seed, uint8_t mask) {
  std::string bytes;
  uint32_t state = seed;
  for (size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    bytes.push_back(static_cast<char>((state >> 16) & mask));
  }
  return bytes;
}

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Paths with their sizes, and the paths whose bytes differ, so that a
// failure shows names rather than the songs' bytes.
void expect_same(const std::map<std::string, std::string>& listed, const std::map<std::string, std::string>& expected,
                 const std::string& what) {
  std::vector<std::string> listed_paths, expected_paths, differing;
  for (const auto& [path, bytes] : listed) {
    listed_paths.push_back(path + " " + std::to_string(bytes.size()));
    auto found = expected.find(path);
    if (found != expected.end() && found->second != bytes) differing.push_back(path);
  }
  for (const auto& [path, bytes] : expected) expected_paths.push_back(path + " " + std::to_string(bytes.size()));
  EXPECT_EQ(listed_paths, expected_paths) << what;
  EXPECT_EQ(differing, std::vector<std::string>{}) << what;
}

class MusicArchives : public ::testing::Test {
 protected:
  void SetUp() override {
    music_ = test::fixtures_dir().empty() ? "" : test::fixtures_dir() + "/music";
    if (music_.empty() || !fs::is_directory(music_)) GTEST_SKIP() << "fixtures folder absent";
    for (const auto& item : fs::directory_iterator(music_)) {
      const std::string name = item.path().filename().string();
      songs_[name] = text_of(test::read_host_file(item.path().string()));
      dir_.write("src/SONGS/" + name, songs_[name]);
    }
  }

  // Every song under /SONGS/ once, with its size and bytes, and nothing else.
  void expect_songs(const std::string& archive) {
    const test::WalkResult result = walk(dir_.path() + "/" + archive);
    for (const std::string& error : result.errors) ADD_FAILURE() << archive << ": " << error;
    std::map<std::string, std::string> listed;
    for (const test::WalkedEntry& entry : result.entries) {
      EXPECT_EQ(entry.note, EntryNote::kNone) << entry.path << ": " << entry.reason;
      EXPECT_EQ(entry.size, entry.head.size()) << entry.path;
      listed[entry.path] = entry.head;
    }
    std::map<std::string, std::string> expected;
    for (const auto& [name, bytes] : songs_) expected[archive + "/SONGS/" + name] = bytes;
    expect_same(listed, expected, archive);
  }

  std::string music_;
  test::TempDir dir_;
  std::map<std::string, std::string> songs_;
};

struct Packing {
  const char* tool;
  const char* archive;
  const char* command;  // run in src/, writes ../<archive>
};

// True, with the reason in the test's output, when the packing's tool is
// not installed: that packing is skipped, the others still run.
bool tool_missing(const Packing& packing) {
  if (test::have_program(packing.tool)) return false;
  std::cout << "skipped " << packing.archive << ": " << packing.tool << " is not installed\n";
  return true;
}

const Packing packings[] = {
    {"zip", "deflate.zip", "zip -q -r ../deflate.zip SONGS"},
    {"zip", "stored.zip", "zip -q -0 -r ../stored.zip SONGS"},
    {"7zz", "bzip2.zip", "7zz a -bd -tzip -mm=BZip2 ../bzip2.zip SONGS"},
    {"7zz", "lzma.zip", "7zz a -bd -tzip -mm=LZMA ../lzma.zip SONGS"},
    {"7zz", "xz.zip", "7zz a -bd -tzip -mm=XZ ../xz.zip SONGS"},
    {"7zz", "ppmd.zip", "7zz a -bd -tzip -mm=PPMd ../ppmd.zip SONGS"},
    {"7zz", "songs.7z", "7zz a -bd ../songs.7z SONGS"},
    {"7zz", "bcj2.7z", "7zz a -bd -m0=BCJ2 -m1=LZMA ../bcj2.7z SONGS"},
    {"gcab", "songs.cab", "gcab -c ../songs.cab SONGS/*"},
    {"gcab", "mszip.cab", "gcab -z -c ../mszip.cab SONGS/*"},
    {"tar", "songs.tar", "tar cf ../songs.tar SONGS"},
    {"gzip", "songs.tar.gz", "tar czf ../songs.tar.gz SONGS"},
    {"bzip2", "songs.tar.bz2", "tar cjf ../songs.tar.bz2 SONGS"},
    {"xz", "songs.tar.xz", "tar cJf ../songs.tar.xz SONGS"},
    {"zstd", "songs.tar.zst", "tar --zstd -cf ../songs.tar.zst SONGS"},
    {"bsdtar", "songs.cpio", "bsdtar --format newc -cf ../songs.cpio SONGS"},
    {"genisoimage", "joliet.iso", "genisoimage -quiet -J -o ../joliet.iso ."},
    {"xorriso", "rockridge.iso", "xorriso -as mkisofs -quiet -J -R -o ../rockridge.iso ."},
};

TEST_F(MusicArchives, EveryPackingListsTheSameSongs) {
  for (const Packing& packing : packings) {
    if (tool_missing(packing)) continue;
    if (make_with(dir_.path() + "/src", packing.command)) expect_songs(packing.archive);
  }
}

// Deflate64 is a method this libarchive does not decode: every entry is
// listed, and reading it fails with the library's reason, entry by entry.
TEST_F(MusicArchives, MethodTheLibraryLacksIsNotedPerEntry) {
  if (!test::have_program("7zz")) GTEST_SKIP() << "7zz is not installed";
  ASSERT_TRUE(make_with(dir_.path() + "/src", "7zz a -bd -tzip -mm=Deflate64 ../deflate64.zip SONGS"));
  const test::WalkResult result = walk(dir_.path() + "/deflate64.zip");
  ASSERT_EQ(result.entries.size(), songs_.size());
  size_t noted = 0;
  for (const test::WalkedEntry& entry : result.entries) {
    noted += entry.note != EntryNote::kNone;
    // 7-Zip stores what does not shrink (TINY1.MID): that entry reads.
    if (entry.note == EntryNote::kNone) {
      EXPECT_EQ(entry.head, songs_[fs::path(entry.path).filename().string()]) << entry.path;
      continue;
    }
    EXPECT_EQ(entry.note, EntryNote::kUnreadable) << entry.path;
    EXPECT_EQ(entry.reason, "Unsupported ZIP compression method (9: deflation-64-bit)") << entry.path;
    EXPECT_EQ(entry.size, songs_[fs::path(entry.path).filename().string()].size()) << entry.path;
  }
  EXPECT_GE(noted, songs_.size() - 1);
  EXPECT_TRUE(result.errors.empty());
}

// The one file of a compressed file: its bytes, an empty name (the
// cataloguer names it after the container), no folder.
TEST_F(MusicArchives, CompressedFileHoldsOneUnnamedEntry) {
  const char* const compressors[] = {"gzip", "bzip2", "xz", "zstd"};
  for (const char* tool : compressors) {
    if (!test::have_program(tool)) continue;
    const std::string name = std::string("SONG1.MID.") + tool;
    ASSERT_TRUE(make_with(dir_.path(), std::string(tool) + " -c src/SONGS/SONG1.MID > " + name));
    const test::WalkResult result = walk(dir_.path() + "/" + name);
    ASSERT_EQ(result.entries.size(), 1u) << tool;
    EXPECT_EQ(result.entries[0].path, name + "/") << tool;
    EXPECT_EQ(result.entries[0].size, songs_["SONG1.MID"].size()) << tool;
    EXPECT_EQ(result.entries[0].head, songs_["SONG1.MID"]) << tool;
    EXPECT_TRUE(result.errors.empty()) << tool;
  }
}

// An archive of another kind inside an archive, four deep: ZIP in a 7z in a
// tar.gz in a CAB, each entered through the seam.
TEST_F(MusicArchives, NestedChainListsItsSongsWithTheWholeChain) {
  for (const char* tool : {"zip", "7zz", "gcab"}) {
    if (!test::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::string src = dir_.path() + "/src";
  ASSERT_TRUE(make_with(src, "zip -q -r IN.ZIP SONGS && mkdir -p L1 && mv IN.ZIP L1/"));
  ASSERT_TRUE(make_with(src, "7zz a -bd L2.7z L1 >/dev/null && tar czf L3.TGZ L2.7z && gcab -c L4.CAB L3.TGZ"));
  const test::WalkResult result = walk(src + "/L4.CAB");
  EXPECT_TRUE(result.errors.empty());
  std::map<std::string, std::string> listed;
  for (const test::WalkedEntry& entry : result.entries) listed[entry.path] = entry.head;
  std::map<std::string, std::string> expected;
  for (const auto& [name, bytes] : songs_) expected["L4.CAB/L3.TGZ/L2.7z/L1/IN.ZIP/SONGS/" + name] = bytes;
  expect_same(listed, expected, "L4.CAB");
}

// Japanese names: CP932 bytes of a ZIP without the UTF-8 flag come as they
// are; UTF-8 flagged ZIP names and the UTF-16 names of 7z, CAB and Joliet
// become Shift_JIS.
TEST(ArchiveNames, ShownAsShiftJisBytes) {
  test::TempDir dir;
  // 曲１.MID: 曲 8B C8, full-width 1 82 50.
  const std::string sjis = "\x8B\xC8\x82\x50.MID";
  const std::string utf8 = "\xE6\x9B\xB2\xEF\xBC\x91.MID";
  dir.write("cp932/" + sjis, "MThd");
  dir.write("utf8/" + utf8, "MThd");
  const Packing cases[] = {
      {"zip", "cp932.zip", "cd cp932 && LC_ALL=C zip -q ../cp932.zip *"},
      {"7zz", "flagged.zip", "cd utf8 && 7zz a -bd -tzip -mcu=on ../flagged.zip . >/dev/null"},
      {"7zz", "names.7z", "cd utf8 && 7zz a -bd ../names.7z . >/dev/null"},
      {"gcab", "names.cab", "cd utf8 && gcab -c ../names.cab *"},
      {"genisoimage", "joliet.iso", "genisoimage -quiet -J -o joliet.iso utf8"},
      {"tar", "utf8.tar", "cd utf8 && tar cf ../utf8.tar *"},
      {"tar", "cp932.tar", "cd cp932 && tar cf ../cp932.tar *"},
  };
  for (const Packing& c : cases) {
    if (tool_missing(c)) continue;
    if (!make_with(dir.path(), c.command)) continue;
    const test::WalkResult result = walk(dir.path() + "/" + c.archive);
    ASSERT_EQ(result.entries.size(), 1u) << c.archive;
    EXPECT_EQ(result.entries[0].path, std::string(c.archive) + "/" + sjis) << c.archive;
    EXPECT_EQ(result.entries[0].head, "MThd") << c.archive;
  }
}

// Lower- and mixed-case names as Linux archivers store them come whole,
// case and all: the one naming rule of the cataloguer applies to them, not
// the container.
TEST(ArchiveNames, CaseOfStoredNamesIsKept) {
  test::TempDir dir;
  const std::vector<std::string> names = {"BAL1_7.SNG", "Song7.rcp", "song7.mid"};
  for (const std::string& name : names) dir.write("in/" + name, "MThd " + name);
  const Packing cases[] = {
      {"zip", "names.zip", "cd in && zip -q ../names.zip *"},
      {"7zz", "names.7z", "cd in && 7zz a -bd ../names.7z . >/dev/null"},
      {"gzip", "names.tar.gz", "cd in && tar czf ../names.tar.gz *"},
      {"genisoimage", "joliet.iso", "genisoimage -quiet -J -o joliet.iso in"},
      {"genisoimage", "rockridge.iso", "genisoimage -quiet -R -o rockridge.iso in"},
  };
  for (const Packing& c : cases) {
    if (tool_missing(c) || !make_with(dir.path(), c.command)) continue;
    const test::WalkResult result = walk(dir.path() + "/" + c.archive);
    std::vector<std::string> listed;
    for (const test::WalkedEntry& entry : result.entries) listed.push_back(entry.path + " " + entry.head);
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected;
    for (const std::string& name : names) expected.push_back(std::string(c.archive) + "/" + name + " MThd " + name);
    EXPECT_EQ(listed, expected) << c.archive;
    EXPECT_TRUE(result.errors.empty()) << c.archive;
  }
}

// An encrypted entry is named with a note and never read; the others are.
TEST(ArchiveNotes, EncryptedEntriesArePassedOverWithANote) {
  if (!test::have_program("zip")) GTEST_SKIP() << "zip is not installed";
  test::TempDir dir;
  dir.write("SECRET.MID", "MThd secret");
  dir.write("OPEN.MID", "MThd open");
  ASSERT_TRUE(make_with(dir.path(), "zip -q -P pass mixed.zip SECRET.MID && zip -q mixed.zip OPEN.MID"));
  const test::WalkResult result = walk(dir.path() + "/mixed.zip");
  ASSERT_EQ(result.entries.size(), 2u);
  EXPECT_EQ(result.entries[0].path, "mixed.zip/SECRET.MID");
  EXPECT_EQ(result.entries[0].note, EntryNote::kUnreadable);
  EXPECT_EQ(result.entries[0].reason, "encrypted");
  EXPECT_EQ(result.entries[0].head, "");
  EXPECT_EQ(result.entries[1].path, "mixed.zip/OPEN.MID");
  EXPECT_EQ(result.entries[1].head, "MThd open");
  EXPECT_TRUE(result.errors.empty());
}

// A tar.gz cut short lists the entries before the cut, then says why the
// rest cannot be read.
TEST(ArchiveNotes, DamagedArchiveListsWhatCanBeRead) {
  if (!test::have_program("tar")) GTEST_SKIP() << "tar is not installed";
  test::TempDir dir;
  const std::string noise = noise_bytes(200000, 1, 0xFF);
  dir.write("A.MID", "MThd first");
  dir.write("B.BIN", noise);
  dir.write("C.MID", "MThd last");
  ASSERT_TRUE(make_with(dir.path(), "tar czf whole.tgz A.MID B.BIN C.MID && head -c 100000 whole.tgz > cut.tgz"));
  const test::WalkResult result = walk(dir.path() + "/cut.tgz");
  ASSERT_GE(result.entries.size(), 1u);
  EXPECT_EQ(result.entries[0].path, "cut.tgz/A.MID");
  EXPECT_EQ(result.entries[0].head, "MThd first");
  for (const test::WalkedEntry& entry : result.entries) EXPECT_NE(entry.path, "cut.tgz/C.MID");
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].rfind("cut.tgz: ", 0), 0u) << result.errors[0];
}

// One ustar header block and the file's bytes, padded to whole blocks.
std::string tar_member(const std::string& name, const std::string& bytes) {
  std::string header(512, '\0');
  header.replace(0, name.size(), name);
  header.replace(100, 7, "0000644");
  header.replace(108, 7, "0000000");
  header.replace(116, 7, "0000000");
  char size[13];
  snprintf(size, sizeof size, "%011o", static_cast<unsigned>(bytes.size()));
  header.replace(124, 11, size);
  header.replace(136, 11, "00000000000");
  header[156] = '0';
  header.replace(257, 6, std::string("ustar\0", 6));
  header.replace(263, 2, "00");
  header.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  char check[8];
  snprintf(check, sizeof check, "%06o", sum);
  header.replace(148, 7, std::string(check, 6) + '\0');
  std::string padded = bytes;
  padded.resize((bytes.size() + 511) / 512 * 512, '\0');
  return header + padded;
}

// Paths that would leave a folder are only names: listed, never followed.
TEST(ArchiveNotes, HostilePathsAreOnlyNames) {
  test::TempDir dir;
  const std::string archive = tar_member("../../etc/UP.MID", "MThd 1") + tar_member("/abs/ABS.MID", "MThd 2") +
                              tar_member("a//b/./ODD.MID", "MThd 3") + tar_member("x\\y.MID", "MThd 4") +
                              tar_member(".//.", "MThd 5") +
                              std::string(1024, '\0');
  dir.write("hostile.tar", archive);
  const test::WalkResult result = walk(dir.path() + "/hostile.tar");
  std::vector<std::string> paths;
  for (const test::WalkedEntry& entry : result.entries) paths.push_back(entry.path + " " + entry.head);
  const std::vector<std::string> expected = {
      "hostile.tar/../../etc/UP.MID MThd 1",
      "hostile.tar/abs/ABS.MID MThd 2",
      "hostile.tar/a/b/ODD.MID MThd 3",
      "hostile.tar/x\\y.MID MThd 4",
      "hostile.tar/(no name) ",
  };
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(result.entries.back().note, EntryNote::kPassedOver);
  EXPECT_EQ(result.entries.back().reason, "an entry without a name");
  EXPECT_TRUE(result.errors.empty());
  EXPECT_FALSE(fs::exists(dir.path() + "/../../etc/UP.MID"));
}

// The entry file reads forward through the library: seeks back within its
// window, and beyond it by a restart, give the same bytes as the file.
TEST(EntryFile, SeeksAnywhereGiveTheFilesBytes) {
  if (!test::have_program("zip")) GTEST_SKIP() << "zip is not installed";
  test::TempDir dir;
  const std::string noise = noise_bytes(300000, 7, 0x3F);  // compressible, not trivially
  dir.write("FIRST.BIN", "first");
  dir.write("BIG.BIN", noise);
  dir.write("LAST.BIN", "last");
  ASSERT_TRUE(make_with(dir.path(), "zip -q big.zip FIRST.BIN BIG.BIN LAST.BIN"));
  std::unique_ptr<platform::File> file = open_host(dir.path() + "/big.zip");
  ASSERT_TRUE(file);
  ASSERT_TRUE(archive_kinds[0].probe(*file));
  std::string reason;
  std::unique_ptr<container::Container> zip = archive_kinds[0].open(std::move(file), reason);
  ASSERT_TRUE(zip) << reason;
  container::Entry entry;
  ASSERT_TRUE(zip->next(entry));
  ASSERT_TRUE(zip->next(entry));
  ASSERT_EQ(entry.name, "BIG.BIN");
  std::unique_ptr<platform::File> big = zip->open(reason);
  ASSERT_TRUE(big) << reason;
  EXPECT_EQ(big->size(), noise.size());
  const uint64_t offsets[] = {0, 1000, 299990, 299000, 250000, 5, 150000, 149000, 100, 299999};
  for (uint64_t offset : offsets) {
    ASSERT_TRUE(big->seek(offset)) << offset;
    std::string got(4096, '\0');
    got.resize(big->read(reinterpret_cast<uint8_t*>(got.data()), got.size()));
    EXPECT_EQ(got, noise.substr(offset, 4096)) << offset;
  }
  EXPECT_FALSE(big->seek(noise.size() + 1));
  EXPECT_FALSE(big->failed(reason));
  // The restarts stood the container on the same entry: the next is LAST.
  ASSERT_TRUE(zip->next(entry));
  EXPECT_EQ(entry.name, "LAST.BIN");
  uint8_t byte = 0;
  EXPECT_EQ(big->read(&byte, 1), 0u);
  EXPECT_TRUE(big->failed(reason));
  EXPECT_FALSE(zip->next(entry));
  EXPECT_EQ(zip->error(), "");
}

// A nested bomb: each level holds copies of the one below, the bottom a
// file of zeros, 8^4 x 64 MiB (32 TiB) in all. Only the bytes asked for are
// decompressed, and each level is entered through the seam.
TEST(Hostile, NestedBombReadsOnlyWhatIsAsked) {
  if (!test::have_program("zip")) GTEST_SKIP() << "zip is not installed";
  test::TempDir dir;
  ASSERT_TRUE(make_with(dir.path(), "head -c 67108864 /dev/zero > ZERO.BIN && zip -q -9 L0.ZIP ZERO.BIN"));
  for (int level = 1; level <= 4; ++level) {
    const std::string below = "L" + std::to_string(level - 1) + ".ZIP";
    std::string command = "mkdir -p c && cd c";
    for (int copy = 0; copy < 8; ++copy) command += " && cp ../" + below + " C" + std::to_string(copy) + ".ZIP";
    command += " && zip -q -9 ../L" + std::to_string(level) + ".ZIP *.ZIP && cd .. && rm -r c";
    ASSERT_TRUE(make_with(dir.path(), command));
  }
  test::WalkLimits limits;
  limits.depth = 4;
  limits.read_limit = 4096;
  const test::WalkResult result = walk(dir.path() + "/L4.ZIP", limits);
  ASSERT_EQ(result.entries.size(), 4096u);
  EXPECT_EQ(result.entries[4095].path, "L4.ZIP/C7.ZIP/C7.ZIP/C7.ZIP/C7.ZIP/ZERO.BIN");
  EXPECT_EQ(result.entries[4095].size, uint64_t{67108864});
  EXPECT_EQ(result.entries[4095].head, std::string(4096, '\0'));
  EXPECT_EQ(result.bytes_read, 4096u * 4096u);
  EXPECT_TRUE(result.errors.empty());
  // One level less and the bottom archives are passed over with a note.
  limits.depth = 3;
  const test::WalkResult limited = walk(dir.path() + "/L4.ZIP", limits);
  ASSERT_EQ(limited.entries.size(), 4096u);
  EXPECT_EQ(limited.entries[0].path, "L4.ZIP/C0.ZIP/C0.ZIP/C0.ZIP/C0.ZIP");
  EXPECT_EQ(limited.entries[0].note, EntryNote::kPassedOver);
}

}  // namespace
}  // namespace kavro::archive
