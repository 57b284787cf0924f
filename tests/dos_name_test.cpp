#include "platform/dos_name.h"

#include <gtest/gtest.h>

namespace kavro::platform {
namespace {

TEST(DosMatch, WildcardsOnNameAndExtensionSeparately) {
  struct Case { const char* pattern; const char* name; bool matches; } cases[] = {
      {"*.*", "SONG.MID", true},     {"*.*", "README", true},        {"*.*", "A.B.C", true},
      {"*", "README", true},         {"*", "SONG.MID", false},       {"*.MID", "SONG.MID", true},
      {"*.MID", "SONG.MIDI", false}, {"*.MID", "SONGS", false},      {"*.mid", "song.MID", true},
      {"S*.M*", "SONG.MID", true},   {"SONG?.MID", "SONG.MID", true}, {"SONG?.MID", "SONG1.MID", true},
      {"SONG?.MID", "SONG12.MID", false}, {"S?NG.MID", "SNG.MID", false}, {"S?NG.MID", "SING.MID", true},
      {"*.M??", "SONG.MM", true},    {"*.M??", "SONG.MIDI", false},  {"MUSIC", "MUSIC", true},
      {"MUSIC", "MUSIC.TXT", false}, {"MUSIC", "MUSICS", false},     {"", "SONG.MID", false},
      {"*.", "README", true},        {"*.", "SONG.MID", false},      {"????????.???", "A.B", true},
      {"LONGNAME.MID", "LONGNAME1.MID", false}, {"*.MID", "\x95\x5C.MID", true},
      // The second byte of a double-byte character is compared exactly: ア is not ヂ.
      {"\x83\x41*.*", "\x83\x61" "A.MID", false}, {"\x83\x61*.*", "\x83\x61" "A.MID", true},
      {"?\x61" "A.MID", "\x83\x61" "A.MID", true}, {"\x83\x61" "a.MID", "\x83\x61" "A.MID", true},
      // A mark (— U+2014, 7F E2 80 94) is one character whose bytes compare
      // exactly: its 94h is no lead byte that would hide the "a" behind it.
      {"X\x7F\xE2\x80\x94" "a.MID", "X\x7F\xE2\x80\x94" "A.MID", true},
      {"X*.MID", "X\x7F\xE2\x80\x94" "A.MID", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos_match(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

TEST(DosUpper, OnlyLettersAToZChange) {
  EXPECT_EQ(dos_upper("song-1.mid"), "SONG-1.MID");
  EXPECT_EQ(dos_upper("\x82\xa0\xe0z"), "\x82\xa0\xe0Z");
  EXPECT_TRUE(dos_equal("Music", "MUSIC"));
  EXPECT_FALSE(dos_equal("Music", "MUSIC1"));
  EXPECT_FALSE(dos_equal("\xe0", "\xc0"));
}

}  // namespace
}  // namespace kavro::platform
