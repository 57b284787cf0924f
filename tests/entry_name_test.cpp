#include "archive/entry_name.h"

#include <gtest/gtest.h>

namespace kavro::archive {
namespace {

struct ShownCase {
  const char* path;  // as the library gives it, UTF-8
  bool raw_as_latin1;
  const char* shown;
};

TEST(ShownPath, RawBytesComeBackAndUnicodeBecomesShiftJis) {
  const ShownCase cases[] = {
      {"SONG.MID", true, "SONG.MID"},
      {"SONG.MID", false, "SONG.MID"},
      // テスト as CP932 bytes 83 65 83 58 83 67, each byte one code point.
      {"\xC2\x83" "e" "\xC2\x83" "X" "\xC2\x83" "g.MID", true, "\x83\x65\x83\x58\x83\x67.MID"},
      // 曲 (U+66F2) from a UTF-8 flag or a UTF-16 name: 8B C8 in Shift_JIS.
      {"\xE6\x9B\xB2.MID", true, "\x8B\xC8.MID"},
      {"\xE6\x9B\xB2.MID", false, "\x8B\xC8.MID"},
      // Raw bytes of a host-like format that are not UTF-8 stay as they are.
      {"\x83\x65.MID", false, "\x83\x65.MID"},
      // A character CP932 cannot write (U+00E9 é is one in a ZIP name of
      // raw bytes, but U+0100 Ā is not): the UTF-8 bytes are shown.
      {"\xC4\x80.MID", true, "\xC4\x80.MID"},
      {"\xF0\x9F\x8E\xB5.MID", false, "\xF0\x9F\x8E\xB5.MID"},
  };
  for (const ShownCase& c : cases) {
    EXPECT_EQ(shown_path(c.path, c.raw_as_latin1), c.shown) << c.path;
  }
}

struct SplitCase {
  const char* path;
  const char* folder;
  const char* name;
};

TEST(SplitPath, OnlyTextNeverAPlace) {
  const SplitCase cases[] = {
      {"SONG.MID", "", "SONG.MID"},
      {"SONGS/SONG.MID", "/SONGS/", "SONG.MID"},
      {"A/B/C.RCP", "/A/B/", "C.RCP"},
      {"/abs/x.mid", "/abs/", "x.mid"},
      {"//x.mid", "", "x.mid"},
      {"a//b/./c.mid", "/a/b/", "c.mid"},
      {"../../etc/x.mid", "/../../etc/", "x.mid"},
      {"..", "", ".."},
      // A backslash is a name byte (the second byte of ソ is 5Ch).
      {"dir\\win.mid", "", "dir\\win.mid"},
      {"\x83\x5C/\x83\x5C.MID", "/\x83\x5C/", "\x83\x5C.MID"},
  };
  for (const SplitCase& c : cases) {
    std::string folder, name;
    split_path(c.path, folder, name);
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

TEST(NameInsideCompressed, DropsTheCompressionSuffix) {
  const std::pair<const char*, const char*> cases[] = {
      {"SONG.MID.GZ", "SONG.MID"}, {"song.mid.gz", "song.mid"}, {"A.RCP.BZ2", "A.RCP"},
      {"A.RCP.xz", "A.RCP"},       {"B.TGZ", "B.TAR"},          {"C.MID.Z", "C.MID"},
      {"D.zst", "D"},              {".GZ", ".GZ"},              {"PLAIN.MID", "PLAIN.MID"},
  };
  for (const auto& [container_name, inside] : cases) {
    EXPECT_EQ(name_inside_compressed(container_name), inside) << container_name;
  }
}

}  // namespace
}  // namespace kavro::archive
