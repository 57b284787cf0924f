#include "platform/sjis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/display_width.h"
#include "support/sjis.h"

namespace kavro::platform {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

using test::Iconv;  // the system's converter, an independent implementation of CP932

std::vector<std::string> all_double_byte_codes() {
  std::vector<std::string> codes;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!is_sjis_lead(static_cast<uint8_t>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      codes.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    }
  }
  return codes;
}

// The ruled-line codes of the -C box: code, characters shown.
struct Ruled {
  const char* code;
  const char* shown;
};
const Ruled kRuled[] = {
    {"\x86\xA3", "──"}, {"\x86\xA5", "│ "}, {"\x86\xB1", "┌─"}, {"\x86\xB5", "┐ "},
    {"\x86\xB9", "└─"}, {"\x86\xBD", "┘ "}, {"\x86\xC5", "├─"}, {"\x86\xCD", "┤ "},
    {"\x86\xD5", "┬─"}, {"\x86\xDD", "┴─"},
};

const char* ruled_shown(const std::string& code) {
  for (const Ruled& r : kRuled) {
    if (code == r.code) return r.shown;
  }
  return nullptr;
}

TEST(SjisToUtf8, EveryCodeAgreesWithTheSystemConverter) {
  Iconv oracle("UTF-8", "CP932");
  if (!oracle.ok()) GTEST_SKIP() << "the system's iconv has no CP932";
  int defined = 0;
  for (int b = 0; b < 256; ++b) {
    std::string code(1, static_cast<char>(b));
    if (is_sjis_lead(static_cast<uint8_t>(b))) continue;
    std::string expected;
    if (!oracle.convert(code, expected)) expected = kReplacement;
    EXPECT_EQ(sjis_to_utf8(code), expected) << "byte " << b;
  }
  for (const std::string& code : all_double_byte_codes()) {
    std::string expected;
    if (const char* shown = ruled_shown(code)) {
      expected = shown;
    } else if (oracle.convert(code, expected)) {
      ++defined;
    } else {
      // Not a character: one replacement, and an ASCII second byte as itself.
      expected = kReplacement;
      if (static_cast<uint8_t>(code[1]) < 0x80) expected += code[1];
    }
    EXPECT_EQ(sjis_to_utf8(code), expected)
        << std::hex << (static_cast<uint8_t>(code[0]) << 8 | static_cast<uint8_t>(code[1]));
  }
  // CP932: JIS X 0208 (6,879), NEC row 13 (83), NEC-selected (374) and IBM
  // (388) extensions, and the 1,880 user-defined characters.
  EXPECT_EQ(defined, 6879 + 83 + 374 + 388 + 1880);
}

TEST(Utf8ToSjis, EveryCharacterRoundTripsAsTheSystemWritesIt) {
  Iconv oracle("CP932", "UTF-8");
  if (!oracle.ok()) GTEST_SKIP() << "the system's iconv has no CP932";
  std::vector<std::string> codes = all_double_byte_codes();
  for (int b = 0x00; b <= 0xDF; ++b) {
    if (b < 0x80 || b >= 0xA1) codes.push_back(std::string(1, static_cast<char>(b)));
  }
  int checked = 0;
  for (const std::string& code : codes) {
    if (ruled_shown(code)) continue;
    std::string utf8 = sjis_to_utf8(code);
    if (utf8.find(kReplacement) != std::string::npos) continue;
    std::string expected, written;
    ASSERT_TRUE(oracle.convert(utf8, expected)) << utf8;
    ASSERT_TRUE(utf8_to_sjis(utf8, written)) << utf8;
    EXPECT_EQ(written, expected) << utf8;
    ++checked;
  }
  EXPECT_EQ(checked, 128 + 63 + 6879 + 83 + 374 + 388 + 1880);
}

TEST(Utf8ToSjis, NamesAndWhatCannotBeWritten) {
  struct Case {
    const char* utf8;
    bool ok;
    const char* sjis;
  } cases[] = {
      {"曲.mid", true, "\x8B\xC8.mid"},
      {"ｿﾝｸﾞ.RCP", true, "\xBF\xDD\xB8\xDE.RCP"},
      {"纊", true, "\xFA\x5C"},  // IBM extension, not the NEC-selected ED40
      {"", true, ""},
      // Yen sign and overline: the system writes 5C and 7E for them, but a
      // name must never gain a backslash or a tilde it did not have.
      {"\xC2\xA5", false, nullptr},
      {"\xE2\x80\xBE", false, nullptr},
      {"caf\xC3\xA9", false, nullptr},
      {"\xF0\x9F\x8E\xB5", false, nullptr},       // beyond the basic plane
      {"\xC0\xAF", false, nullptr},               // overlong slash
      {"\xED\xA0\x80", false, nullptr},           // surrogate
      {"\xE6\x9B", false, nullptr},               // cut short
      {"\x80", false, nullptr},                   // lone continuation byte
      {"\x8B\xC8.MID", false, nullptr},           // Shift_JIS bytes already
      {"\xF4\x90\x80\x80", false, nullptr},       // above U+10FFFF
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(utf8_to_sjis(c.utf8, out), c.ok) << c.utf8;
    if (c.ok) {
      EXPECT_EQ(out, c.sjis) << c.utf8;
    }
  }
}

TEST(SjisToUtf8, InvalidSequences) {
  struct Case {
    std::string sjis;
    std::string utf8;
  } cases[] = {
      {"\x80", kReplacement},
      {"\xA0", kReplacement},
      {"\xFD\xFE\xFF", kReplacement + kReplacement + kReplacement},
      {"A\x81", "A" + kReplacement},                    // lead byte at the end
      {"\x81\r\n", kReplacement + "\r\n"},              // line end kept
      {"\x81 |", kReplacement + " |"},                  // padding kept
      {"\x85\x40", kReplacement + "@"},                 // no character there
      {"\x86\xA4", kReplacement},                       // ruled row, not used by the box
      {"\x81\xFD" "A", kReplacement + "A"},             // no second byte: one fault
      {"\x81\x7F", kReplacement + "\x7F"},
      {"\xEB\x9F\x82\xA0", kReplacement + "\xE3\x81\x82"},
  };
  for (const Case& c : cases) EXPECT_EQ(sjis_to_utf8(c.sjis), c.utf8) << c.sjis;
}

TEST(SjisToUtf8, PiecesSplitAnywhereConvertAsTheWhole) {
  const std::string text =
      "\x83\x89\x83\x78\x83\x8B : MUSIC\n"                 // ラベル
      "\xB6\xC0\xB6\xC5 \x8B\xC8\x88\x9F\x81\x5C\x5C\r\n"  // ｶﾀｶﾅ 曲亜―\ (5C as second byte)
      "\x86\xB1\x86\xA3\x86\xB5\x81";                      // ┌─┐, then a lone lead
  const std::string whole = sjis_to_utf8(text);
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    SjisToUtf8 converter;
    std::string out;
    converter.convert(std::string_view(text).substr(0, cut), out);
    converter.convert(std::string_view(text).substr(cut), out);
    EXPECT_TRUE(converter.has_pending());
    converter.finish(out);
    EXPECT_EQ(out, whole) << "cut at " << cut;
  }
  SjisToUtf8 bytewise;
  std::string out;
  for (char c : text) bytewise.convert(std::string_view(&c, 1), out);
  bytewise.finish(out);
  EXPECT_EQ(out, whole);
  EXPECT_EQ(whole, "ラベル : MUSIC\nｶﾀｶﾅ 曲亜―\\\r\n┌───┐ " + kReplacement);
}

// Characters CP932 lacks, carried as marks (7Fh and their UTF-8 bytes):
// written as themselves, in pieces cut anywhere; a 7Fh that begins no whole
// character is what it always was.
TEST(SjisToUtf8, MarksBecomeTheirCharacters) {
  const std::string text = "CAF\x7F\xC3\xA9 \x8B\xC8\x7F\xF0\x9F\x8E\xB5\x7F\xED\x95\x9C" "a\x7F" "b\x7F\xE3\x81" "c\x7F";
  const std::string whole = sjis_to_utf8(text);
  // E3 81 cut off from its mark is the Shift_JIS pair it reads as (縺).
  EXPECT_EQ(whole, "CAFé 曲🎵한a\x7F" "b\x7F" "縺" "c\x7F");
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    SjisToUtf8 converter;
    std::string out;
    converter.convert(std::string_view(text).substr(0, cut), out);
    converter.convert(std::string_view(text).substr(cut), out);
    converter.finish(out);
    EXPECT_EQ(out, whole) << "cut at " << cut;
  }
}

TEST(ProgramText, Utf8NamesWithMarksForWhatCp932Lacks) {
  struct Case {
    const char* utf8;
    bool valid;
    const char* text;
  } cases[] = {
      {"song.mid", true, "song.mid"},
      {"曲データ.mid", true, "\x8B\xC8\x83\x66\x81\x5B\x83\x5E.mid"},
      {"café.mid", true, "caf\x7F\xC3\xA9.mid"},
      {"🎵.mid", true, "\x7F\xF0\x9F\x8E\xB5.mid"},
      {"a\x7F" "b", true, "a b"},                          // a 7Fh of the name's own
      {"caf\x7F\xC3\xA9", true, "caf\x7F\xC3\xA9"},       // a mark stays a mark
      {"\x7F\xC3", false, ""},                             // no UTF-8
      {"\x8B\xC8.mid", false, ""},                         // Shift_JIS already
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(utf8_to_program_text(c.utf8, text), c.valid) << c.utf8;
    if (c.valid) {
      EXPECT_EQ(text, c.text) << c.utf8;
    }
  }
  EXPECT_EQ(name_to_program_text("\x8B\xC8\x7F.mid"), "\x8B\xC8 .mid");
  EXPECT_EQ(name_to_program_text("café"), "caf\x7F\xC3\xA9");
}

TEST(ProgramText, AMarkIsOneCharacterToCutUpperCaseAndColumns) {
  const std::string text = "a\x7F\xE2\x80\x94" "b\x8B\xC8\x7F\xF0\x9F\x8E\xB5";  // a—b曲🎵
  EXPECT_EQ(sjis_char_length(text, 0), 1u);
  EXPECT_EQ(sjis_char_length(text, 1), 4u);
  EXPECT_EQ(sjis_char_length(text, 6), 2u);
  EXPECT_EQ(sjis_char_length(text, 8), 5u);
  EXPECT_EQ(mark_character(text, 1), "\xE2\x80\x94");
  EXPECT_EQ(mark_character(text, 0), "");
  EXPECT_EQ(sjis_columns(text), 1u + 1u + 1u + 2u + 1u);
  for (size_t limit = 0; limit <= text.size(); ++limit) {
    size_t cut = sjis_cut_length(text, limit);
    EXPECT_LE(cut, limit);
    EXPECT_TRUE(cut == 0 || cut == 1 || cut == 5 || cut == 6 || cut == 8 || cut == 13) << limit << " " << cut;
  }
  // The E2 of the mark is a lead byte to Shift_JIS: taken so, it would hide
  // the "b" behind the mark from the upper-casing.
  std::string upper = text;
  sjis_upper_case(upper);
  EXPECT_EQ(upper, "A\x7F\xE2\x80\x94" "B\x8B\xC8\x7F\xF0\x9F\x8E\xB5");
}

TEST(SjisToUtf8, RuledCodesAreTwoColumnsOfBoxDrawing) {
  if (!test::utf8_locale_available()) GTEST_SKIP() << "no C.UTF-8 locale";
  for (const Ruled& r : kRuled) {
    std::string utf8 = sjis_to_utf8(r.code);
    EXPECT_EQ(utf8, r.shown);
    EXPECT_EQ(test::display_width(utf8), 2) << r.shown;
  }
}

// The ruled box as the box writer lays it out, fields filled to their
// widths: every line must come out as wide as on the PC-98 (where a code is
// two columns) and each vertical line must continue in the same column.
TEST(SjisToUtf8, RuledBoxStaysAligned) {
  if (!test::utf8_locale_available()) GTEST_SKIP() << "no C.UTF-8 locale";
  auto codes = [](const char* code, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += code;
    return s;
  };
  const char* h = "\x86\xA3";
  const char* v = "\x86\xA5";
  auto field = [](int width) { return std::string(width, 'x'); };
  const std::string box[] = {
      "\x86\xB1" + codes(h, 6) + "\x86\xD5" + codes(h, 4) + "\x86\xB5",
      v + field(12) + v + field(8) + v,
      "\x86\xC5" + codes(h, 6) + "\x86\xDD" + codes(h, 4) + "\x86\xDD" + codes(h, 25) + "\x86\xB5",
      v + field(74) + v,
      "\x86\xC5" + codes(h, 13) + "\x86\xD5" + codes(h, 23) + "\x86\xCD",
      v + field(26) + v + field(46) + v,
      "\x86\xC5" + codes(h, 6) + "\x86\xD5" + codes(h, 6) + "\x86\xDD" + codes(h, 23) + "\x86\xCD",
      v + field(12) + v + field(60) + v,
      "\x86\xB9" + codes(h, 6) + "\x86\xDD" + codes(h, 30) + "\x86\xBD",
  };
  std::vector<std::string> lines;
  for (const std::string& line : box) lines.push_back(sjis_to_utf8(line));
  EXPECT_EQ(test::ruled_box_fault(lines), "");
  // The check itself sees a frame character out of place.
  lines[5] = sjis_to_utf8(v + field(27) + v + field(45) + v);
  EXPECT_NE(test::ruled_box_fault(lines), "");
}

TEST(SjisUpperCase, NeverTheSecondByte) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"song1.mid", "SONG1.MID"},
      {"\x82\x61\x82\x62", "\x82\x61\x82\x62"},     // ＢＣ: second bytes 61h and 62h
      {"a\x83\x7A" "b", "A\x83\x7A" "B"},           // ホ between two letters
      {"\xBF\xDD\xB8\xDE.rcp", "\xBF\xDD\xB8\xDE.RCP"},  // half-width katakana are single
      {"ab\x81", "AB\x81"},                         // lone lead byte at the end
      {"\xE0\x61z", "\xE0\x61Z"},
      {"{`}@[", "{`}@["},
  };
  for (Case& c : cases) {
    sjis_upper_case(c.in);
    EXPECT_EQ(c.in, c.out);
  }
}

TEST(PresentHostName, ShiftJisWhereItCanBeWritten) {
  struct Case {
    const char* host;
    const char* presented;
  } cases[] = {
      {"song1.mid", "SONG1.MID"},
      {"曲.mid", "\x8B\xC8.MID"},
      {"ｿﾝｸﾞ.rcp", "\xBF\xDD\xB8\xDE.RCP"},
      {"ヂa.mid", "\x83\x61" "A.MID"},       // second byte 61h stays
      {"caf\xC3\xA9.mid", "CAF\x7F\xC3\xA9.MID"},  // no CP932 for é: a mark
      {"\xED\x95\x9C" "a.mid", "\x7F\xED\x95\x9C" "A.MID"},  // Hangul: a mark, every a to z
      {"\xF0\x9F\x8E\xB5.mid", "\x7F\xF0\x9F\x8E\xB5.MID"},  // 🎵
      {"a\x7F" "b.mid", "A B.MID"},  // a 7Fh of the host's own is no mark
      {"\x83\x7F" "a\x7F.mid", "\x83 A .MID"},  // nor in bytes that are no UTF-8
      {"caf\x7F\xC3\xA9.mid", "CAF\x7F\xC3\xA9.MID"},  // a program text goes through unchanged
      {"\x83\x7A" "a.mid", "\x83\x7A" "A.MID"},  // Shift_JIS on disk already
  };
  for (const Case& c : cases) EXPECT_EQ(present_host_name(c.host), c.presented) << c.host;
}

TEST(DosUpperName, ShiftJisAndOtherNames) {
  struct Case {
    const char* name;
    const char* upper;
  } cases[] = {
      {"/home/me/music/", "/HOME/ME/MUSIC/"},
      {"/\x83\x61" "a/*.mid", "/\x83\x61" "A/*.MID"},  // ヂa: Shift_JIS, second byte kept
      {"caf\xC3\xA9/", "CAF\xC3\xA9/"},               // UTF-8 CP932 cannot write
      {"\xED\x95\x9C" "a", "\xED\x95\x9C" "A"},      // valid UTF-8 though it reads as Shift_JIS
  };
  for (const Case& c : cases) EXPECT_EQ(dos_upper_name(c.name), c.upper) << c.name;
}

}  // namespace
}  // namespace kavro::platform
