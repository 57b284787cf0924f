/*
 * Exercises the lookup that names a directory's volume: a folder holds symbolic links whose names
 * are escaped labels, and the link leading to the directory's own device supplies the label. The
 * tests build such folders under a temporary directory and pass them as the third argument.
 */
#include "platform/volume_label.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kavro::platform {
namespace {

TEST(VolumeLabel, LinkNamesAreDecoded) {
  EXPECT_EQ(decode_label_link("MUSIC\\x20DATA"), "MUSIC DATA");
  // An escape lacking its hex digits stays as written, so the trailing one survives while `\x2f`
  // becomes a slash.
  EXPECT_EQ(decode_label_link("a\\x2fb\\x"), "a/b\\x");
}

TEST(VolumeLabel, ShownAsAnEightThreeName) {
  struct Case { const char* label; const char* name; } cases[] = {
      {"MUSIC DATA1", "MUSIC DA.TA1"}, {"Disk", "DISK"}, {"EIGHTCHR", "EIGHTCHR"},
      {"NINECHARS", "NINECHAR.S"}, {"a much longer label", "A MUCH L.ONG"}};
  for (const auto& c : cases) EXPECT_EQ(label_as_entry_name(c.label), c.name) << c.label;
}

TEST(VolumeLabel, NoneWhereNoLinkNamesTheDevice) {
  test::TempDir temp;
  ASSERT_EQ(symlink("/dev/null", (temp.path() + "/NULL").c_str()), 0);
  std::string label;
  EXPECT_FALSE(host_volume_label(temp.path(), label, temp.path().c_str()));
  EXPECT_FALSE(host_volume_label(temp.path(), label, "/nonexistent/by-label"));
}

TEST(VolumeLabel, FoundWhenALinkNamesTheDeviceOfTheDirectory) {
  test::TempDir temp;
  temp.make_dir("by-label");
  struct stat st;
  ASSERT_EQ(stat(temp.path().c_str(), &st), 0);
  // A block device node for the temporary folder's own file system.
  std::string node = temp.path() + "/disk";
  // Making device nodes takes privileges an ordinary user may lack, hence a skip here and not a
  // failure.
  if (mknod(node.c_str(), S_IFBLK | 0600, st.st_dev) != 0) GTEST_SKIP() << "no block device node can be made here";
  ASSERT_EQ(symlink("../disk", (temp.path() + "/by-label/MY\\x20SONGS").c_str()), 0);
  std::string label;
  ASSERT_TRUE(host_volume_label(temp.path(), label, (temp.path() + "/by-label").c_str()));
  EXPECT_EQ(label, "MY SONGS");
}

}  // namespace
}  // namespace kavro::platform
