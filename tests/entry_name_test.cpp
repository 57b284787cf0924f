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
      // raw bytes, but U+0100 Ā is not): a mark, 7Fh and its UTF-8 bytes.
      {"\xC4\x80.MID", true, "\x7F\xC4\x80.MID"},
      {"\xF0\x9F\x8E\xB5.MID", false, "\x7F\xF0\x9F\x8E\xB5.MID"},
      {"caf\xC3\xA9.mid", false, "caf\x7F\xC3\xA9.mid"},
      // Raw ZIP bytes without the flag that read as UTF-8 (曲データ as zip on
      // Linux stores it, each byte one code point): UTF-8, in Shift_JIS.
      {"\xC3\xA6\xC2\x9B\xC2\xB2\xC3\xA3\xC2\x83\xC2\x87\xC3\xA3\xC2\x83\xC2\xBC\xC3\xA3\xC2\x82\xC2\xBF.mid", true,
       "\x8B\xC8\x83\x66\x81\x5B\x83\x5E.mid"},
      // café as raw UTF-8 bytes: é, which CP932 lacks, as a mark.
      {"caf\xC3\x83\xC2\xA9.mid", true, "caf\x7F\xC3\xA9.mid"},
      // A real CP932 name that is no UTF-8 stays CP932: 曲データ as 8B C8 83 66 81 5B 83 5E.
      {"\xC2\x8B\xC3\x88\xC2\x83" "f" "\xC2\x81[\xC2\x83^.mid", true, "\x8B\xC8\x83\x66\x81\x5B\x83\x5E.mid"},
      // Raw bytes that are ASCII alone stay as they are; a 7Fh of theirs is a space.
      {"a\x7F" "b.mid", true, "a b.mid"},
      {"\xC2\x83\x7F.mid", true, "\x83 .mid"},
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
