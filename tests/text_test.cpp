#include "text/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kavro::text {
namespace {

TEST(HasOtherChar, Cases) {
  struct Case { const char* text; int expected; } cases[] = {
      {"   ", 0}, {"", 0}, {" A ", 1}, {"\x81\x40", 1}};
  for (const auto& c : cases) EXPECT_EQ(has_other_char(' ', c.text), c.expected) << c.text;
  // Bytes compare as signed values, so a code given as a negative byte matches.
  EXPECT_EQ(has_other_char(static_cast<signed char>('\x81'), "\x81\x81"), 0);
}

TEST(CopyFrom, OptionValues) {
  char out[300];
  std::strcpy(out, "unchanged");
  copy_from("-O", out, 2, 255);
  // Start 2 lands on the terminator: the destination becomes empty.
  EXPECT_STREQ(out, "");

  std::string long_arg(300, 'x');
  for (int i = 0; i < 300; ++i) long_arg[i] = static_cast<char>('a' + i % 26);
  copy_from(long_arg.c_str(), out, 2, 255);
  EXPECT_EQ(std::string(out), long_arg.substr(2, 253));

  std::strcpy(out, "unchanged");
  copy_from("-OLIST", out, 255, 255);  // start not below the end index
  EXPECT_STREQ(out, "unchanged");

  copy_from("-OLIST.TXT", out, 2, 255);
  EXPECT_STREQ(out, "LIST.TXT");
}

TEST(TrimRight, OnlySpacesGo) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"TITLE  ", "TITLE"}, {"", ""}, {"   ", ""}, {" A", " A"},
      {"A\t", "A\t"}, {"A\x81\x40", "A\x81\x40"}};
  for (const auto& c : cases) {
    char text[32];
    std::strcpy(text, c.in);
    EXPECT_STREQ(trim_right(text), c.out) << c.in;
  }
}

TEST(OutsideText, ControlBytesBecomeSpaces) {
  EXPECT_EQ(outside_text(std::string("A\nB\tC\x1b[2J\x7f\x81\x40", 12)), "A B C [2J \x81\x40");
  // A character CP932 lacks, carried as a mark, is "?" in the Shift_JIS output.
  EXPECT_EQ(outside_text("CAF\x7F\xC3\xA9\x7F" "A"), "CAF? A");
}

}  // namespace
}  // namespace kavro::text

namespace kavro::text {
namespace {

TEST(CopyFrom, ASourceEndingBeforeTheStartGivesTheEmptyText) {
  char out[8] = "keep";
  const char source[2] = {'-', '\0'};  // nothing may be read behind it
  copy_from(source, out, 2, 255);
  EXPECT_STREQ(out, "");
}

TEST(FormatText, ValuesAreWrittenUnchanged) {
  EXPECT_EQ(format_text("[%d:%s]\n", {"12", "100%s.MID"}), "[12:100%s.MID]\n");
  EXPECT_EQ(format_text("%s (%s)", {"only"}), "only (%s)");
  EXPECT_EQ(format_text("50% off %x", {}), "50% off %x");
}

}  // namespace
}  // namespace kavro::text
