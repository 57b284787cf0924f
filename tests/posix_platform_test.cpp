// The POSIX host as a DOS volume, on a real temporary folder.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/host_files.h"
#include "support/temp_dir.h"

namespace kavro::platform {
namespace {

std::vector<std::string> names(const std::string& pattern, uint8_t mask = kAttrAll) {
  std::vector<std::string> found;
  for (const DirEntry& entry : test::host_search(pattern, mask)) found.push_back(entry.name);
  return found;
}

std::string read_all(const std::string& path) { return test::host_read_all(path); }

class PosixPlatformTest : public ::testing::Test {
 protected:
  test::TempDir temp;
  std::string root() const { return temp.path() + "/"; }

  // More files than the paths the platform keeps outside listings.
  static constexpr int kFiles = 5000;
  void write_lower_case_files() const {
    for (int i = 0; i < kFiles; ++i) temp.write("f" + std::to_string(10000 + i).substr(1) + ".mid", "");
  }
  // A name a listing returned is found by the host name it had then: a
  // twin spelled as the name is presented, made after the listing, is not
  // seen, as the folder is not read again.
  void expect_remembered_without_reading_again() const {
    for (const char* name : {"F0000.MID", "F2500.MID", "F4999.MID"}) {
      std::string host(name);
      for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      temp.write(name, "twin");
      SearchRecord record;
      ASSERT_TRUE(host_file_system().find_first(root() + name, kAttrAll, record)) << name;
      EXPECT_EQ(record.found.host_path, host);
    }
  }
};

TEST_F(PosixPlatformTest, SearchPresentsUpperCasedNamesSortedByteByByte) {
  temp.write("b.mid", "1");
  temp.write("A.rcp", "22");
  temp.write("c.MID", "333");
  temp.write("readme", "");
  temp.make_dir("Songs");
  EXPECT_EQ(names(root() + "*.*"), (std::vector<std::string>{"A.RCP", "B.MID", "C.MID", "README", "SONGS"}));
  EXPECT_EQ(names(root() + "*.MID"), (std::vector<std::string>{"B.MID", "C.MID"}));
  EXPECT_EQ(names(root() + "*"), (std::vector<std::string>{"README", "SONGS"}));
  SearchRecord record;
  ASSERT_TRUE(host_file_system().find_first(root() + "C.MID", kAttrAll, record));
  EXPECT_EQ(record.found.size, 3u);
  EXPECT_EQ(record.found.attribute, kAttrArchive);
  EXPECT_EQ(record.found.host_path, "c.MID");
  ASSERT_TRUE(host_file_system().find_first(root() + "SONGS", kAttrAll, record));
  EXPECT_EQ(record.found.attribute, kAttrDirectory);
  // Without the directory bit in the mask, directories stay out.
  EXPECT_EQ(names(root() + "*", kAttrArchive), (std::vector<std::string>{"README"}));
}

TEST_F(PosixPlatformTest, UpperCasedPathsFindTheHostNames) {
  temp.make_dir("Music/Songs");
  temp.write("Music/Songs/tune.mid", "MThd");
  std::string upper = root() + "MUSIC/SONGS/TUNE.MID";
  EXPECT_EQ(read_all(upper), "MThd");
  EXPECT_EQ(names(root() + "MUSIC/SONGS/*.*"), (std::vector<std::string>{"TUNE.MID"}));
}

TEST_F(PosixPlatformTest, AnExactNameWinsOverOneThatDiffersInCase) {
  temp.write("Music/a.mid", "");
  temp.write("MUSIC/b.mid", "");
  EXPECT_EQ(names(root() + "MUSIC/*.*"), (std::vector<std::string>{"B.MID"}));
  EXPECT_EQ(names(root() + "Music/*.*"), (std::vector<std::string>{"A.MID"}));
  // Neither spelling exact: the first host name in byte order.
  EXPECT_EQ(names(root() + "music/*.*"), (std::vector<std::string>{"B.MID"}));
  // A search shows both; each name then opens its exact twin.
  EXPECT_EQ(names(root() + "*.*"), (std::vector<std::string>{"MUSIC", "MUSIC"}));
  EXPECT_EQ(names(root() + "MUSIC/*.*"), (std::vector<std::string>{"B.MID"}));
}

TEST_F(PosixPlatformTest, RememberedDirectoryKeepsItsHostSpelling) {
  temp.make_dir("Music");
  temp.make_dir("MUSIC");
  temp.write("Music/a.mid", "");
  temp.write("MUSIC/b.mid", "");
  host_file_system().remember_directory(root() + "Music/");
  std::string upper_root = root();
  for (char& c : upper_root) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The temporary folder's own path is upper-cased too: it resolves the same way.
  EXPECT_EQ(names(upper_root + "MUSIC/*.*"), (std::vector<std::string>{"A.MID"}));
}

// Found with a tree of 10,000 files: the listing's names went one by one
// once the remembered paths passed their limit, so every file of a large
// directory was looked up by listing the directory again (40 seconds for
// 10,000 files). A name the listing returned is found afterwards by the
// host name it had then, without reading the directory again: a twin
// spelled as the name is presented, made after the listing, is not seen.
TEST_F(PosixPlatformTest, EveryNameOfALargeListingIsRemembered) {
  write_lower_case_files();
  ASSERT_EQ(names(root() + "*.MID").size(), static_cast<size_t>(kFiles));
  expect_remembered_without_reading_again();
}

// Found with -S over 10,000 lower-case files and one subfolder that sorts
// first: entering the subfolder let every remembered name go, and each file
// after it was looked up by reading the whole folder again (39 seconds).
// The names of a folder stay remembered while the walk is below it, at any
// depth: the twin made afterwards is not seen.
TEST_F(PosixPlatformTest, AFolderKeepsItsNamesWhileTheWalkIsBelowIt) {
  write_lower_case_files();
  temp.write("a/b/c/deep.mid", "");
  ASSERT_EQ(names(root() + "*.*").size(), static_cast<size_t>(kFiles) + 1);
  for (const char* below : {"A/*.*", "A/B/*.*", "A/B/C/*.*"}) ASSERT_FALSE(names(root() + below).empty()) << below;
  expect_remembered_without_reading_again();
}

// A host name that begins with a dot is a hidden file there: presented with
// the hidden bit (02h), and returned only to a search whose mask asks for it.
TEST_F(PosixPlatformTest, DotNamesArePresentedAsHiddenEntries) {
  temp.write(".song.mid", "1");
  temp.write(".config/x.mid", "2");
  temp.write("plain.mid", "3");
  struct Found {
    std::string name;
    int attribute;
    bool operator==(const Found&) const = default;
  };
  auto found = [&](uint8_t mask) {
    std::vector<Found> all;
    for (const DirEntry& entry : test::host_search(root() + "*.*", mask)) all.push_back({entry.name, entry.attribute});
    return all;
  };
  EXPECT_EQ(found(kAttrAll), (std::vector<Found>{{".CONFIG", 0x12}, {".SONG.MID", 0x22}, {"PLAIN.MID", 0x20}}));
  EXPECT_EQ(found(kAttrDirectory), (std::vector<Found>{{"PLAIN.MID", 0x20}}));
  EXPECT_EQ(found(kAttrHidden), (std::vector<Found>{{".SONG.MID", 0x22}, {"PLAIN.MID", 0x20}}));
  SearchRecord record;
  ASSERT_TRUE(host_file_system().find_first(root() + ".SONG.MID", kAttrAll, record));
  EXPECT_EQ(record.found.attribute, 0x22);
}

TEST_F(PosixPlatformTest, LinksToDirectoriesFifosAndSocketsAreNeverReturned) {
  temp.make_dir("real");
  temp.write("file.txt", "abc");
  ASSERT_EQ(symlink("real", (root() + "dirlink").c_str()), 0);
  ASSERT_EQ(symlink("file.txt", (root() + "filelink").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (root() + "dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop", (root() + "loop").c_str()), 0);
  ASSERT_EQ(mkfifo((root() + "pipe").c_str(), 0644), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = root() + "sock";
  if (socket_path.size() < sizeof address.sun_path) {
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  close(sock);
  EXPECT_EQ(names(root() + "*.*"), (std::vector<std::string>{"FILE.TXT", "FILELINK", "REAL"}));
  // Even named directly, a FIFO is not opened (it could block the run).
  EXPECT_EQ(read_all(root() + "PIPE"), "<Invalid argument>");
  EXPECT_EQ(read_all(root() + "REAL"), "<Is a directory>");
  EXPECT_EQ(read_all(root() + "FILELINK"), "abc");
}

TEST_F(PosixPlatformTest, UnreadableDirectoryReportsWhy) {
  SearchRecord record;
  EXPECT_FALSE(host_file_system().find_first(root() + "NOSUCH/*.*", kAttrAll, record));
  EXPECT_EQ(record.error, ENOENT);
  EXPECT_EQ(record.reason, "No such file or directory");
  EXPECT_FALSE(host_file_system().find_first(root() + "*.XYZ", kAttrAll, record));
  EXPECT_EQ(record.error, 0);
}

TEST_F(PosixPlatformTest, ReadOnlyFileHasAttribute21WhenTheUserCannotWrite) {
  temp.write("ro.txt", "x");
  chmod((root() + "ro.txt").c_str(), 0444);
  SearchRecord record;
  ASSERT_TRUE(host_file_system().find_first(root() + "RO.TXT", kAttrAll, record));
  // root may write anything: the bit shows only for other users.
  uint8_t expected = geteuid() == 0 ? kAttrArchive : kAttrArchive | kAttrReadOnly;
  EXPECT_EQ(record.found.attribute, expected);
}

TEST_F(PosixPlatformTest, AppendCreatesThenAppendsUnderTheExactName) {
  std::string path = root() + "List.txt";
  for (const char* text : {"one\n", "two\n"}) {
    std::string reason;
    auto out = host_streams().open_append(path, reason);
    ASSERT_TRUE(out) << reason;
    ASSERT_TRUE(out->write(text, 4, reason));
    ASSERT_TRUE(out->close(reason));
  }
  EXPECT_EQ(test::read_host_text(path), "one\ntwo\n");
  std::string reason;
  EXPECT_FALSE(host_streams().open_append(root() + "no/such/dir/x", reason));
  EXPECT_EQ(reason, "No such file or directory");
}

TEST_F(PosixPlatformTest, CurrentDirectoryComesWithoutLeadingSeparator) {
  std::string directory;
  ASSERT_TRUE(host_file_system().current_directory(0, directory));
  EXPECT_EQ("/" + directory, std::filesystem::current_path().string());
  EXPECT_EQ(host_file_system().current_drive(), 0);
}

// A reader tells a failed read from the end of the file: /proc/self/mem
// fails with EIO at offset 0, a regular file read to its end does not fail.
TEST_F(PosixPlatformTest, AFailedReadIsToldFromTheEnd) {
  temp.write("whole.txt", "abc");
  struct Case {
    std::string path;
    bool fails;
  } cases[] = {{"/proc/self/mem", true}, {root() + "whole.txt", false}};
  for (const Case& c : cases) {
    std::string reason;
    std::unique_ptr<File> file = host_file_system().open_read(c.path, reason);
    ASSERT_NE(file, nullptr) << c.path << ": " << reason;
    uint8_t buffer[16];
    while (file->read(buffer, sizeof buffer) > 0) {
    }
    std::string why;
    EXPECT_EQ(file->failed(why), c.fails) << c.path;
    EXPECT_EQ(why, c.fails ? "Input/output error" : "") << c.path;
    // A seek does not make the failure go away: what was delivered stays short.
    ASSERT_TRUE(file->seek(0));
    EXPECT_EQ(file->failed(why), c.fails) << c.path;
  }
}

TEST_F(PosixPlatformTest, NoLabelWhereTheSystemCannotTellOne) {
  SearchRecord record;
  if (access("/dev/disk/by-label", F_OK) == 0) GTEST_SKIP() << "this machine has labelled disks";
  EXPECT_FALSE(host_file_system().find_first(root() + "*.*", kAttrVolumeLabel, record));
}

}  // namespace
}  // namespace kavro::platform
