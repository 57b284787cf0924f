/*
 * Checks how the name and bytes of a file become one listing entry: which row of format_table
 * accepts them, what title, family and detail it yields, and the tab line written. The fixture
 * picks listing format 1 and a current directory, and a fake volume collects the output. Many
 * tests go through listed(), which runs catalogue_source over bytes in memory; others call
 * fill_entry with a chosen row, or catalogue_plain_file with a name on the fake volume. Run
 * settings, table extensions and the work allocator are shared state that later calls see.
 */
#include "formats/catalogue.h"

#include "catalogue/catalogue_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/extension_remap.h"
#include "run/run_state.h"
#include "support/fake_volume.h"
#include "support/memory_byte_source.h"
#include "support/music_files.h"
#include "support/saved_run_state.h"
#include "support/sjis.h"

namespace kavro::formats {
namespace {

using catalogue::catalogue_plain_file;

using namespace std::string_literals;
using test::MemoryByteSource;
using test::ProcessExit;

// The format is the low byte of a big-endian word, at offset 9. The MTrk length stays 0 whatever
// the track holds, and the cases still expect its text, so the title search must not be bounded by
// that length. The s suffix keeps the zero bytes.
std::string midi(int format, const std::string& track) {
  return "MThd\0\0\0\x06\0"s + static_cast<char>(format) + "\0\x01\x01\xE0MTrk\0\0\0\0"s + track;
}

// A tempo event (FF 51) stands before the name event (FF 03), so the search has to get past it.
// The literal is split before ABC because these letters are hex digits and would be taken into the
// \x03 escape.
const std::string kMidiAbc = midi(1, "\0\xFF\x51\x03\x07\xA1\x20\0\xFF\x03\x03" "ABC"s);
const std::string kRcmMagic = "RCM-PC98V2.0(C)COME ON MUSIC\r\n\0\0"s;

// An RCM file whose 64-byte title field holds `title`, padded with spaces.
std::string rcp(const std::string& title) {
  // The title may have at most 64 bytes, since the unsigned subtraction would wrap for a longer
  // one. The 90h bytes would show in a title read beyond its field. With the title T the file has
  // 32 + 64 + 100 = 196 bytes.
  return kRcmMagic + title + std::string(64 - title.size(), ' ') + std::string(100, '\x90');
}

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run::run_settings.flags = 0;
    run::run_settings.set_listing_format(1);  // one tab line per entry
    // Written as the last column of a line, so it has to agree with the location in whole_line().
    run::current_dir_path = "/MUSIC/";
  }

  // The tab line written for a file of that name and those bytes, or "".
  std::string listed(const std::string& name, const std::string& bytes, int* written = nullptr) {
    // One test lists many files, and the check of the count below needs the text of this call
    // alone.
    out().clear();
    CatalogueWork* work = create_catalogue_work();
    MemoryByteSource source(bytes);
    int n = catalogue_source(*work, source, name, host_location(), bytes.size(), false, "(no label)");
    release_catalogue_work(work);
    if (written != nullptr) *written = n;
    EXPECT_EQ(n, out().empty() ? 0 : 1);
    return out();
  }

  // The whole tab line of a case's line, whose "$" stands for the size; ""
  // stays "".
  static std::string whole_line(std::string line, size_t size) {
    if (line.empty()) return line;
    // The line must hold a $, because replace() throws when find() returns npos, and the first one
    // is taken. For rcp("T") it becomes 196.
    line.replace(line.find('$'), 1, std::to_string(size));
    return line + "\t(no label)\t/MUSIC/\r\n";
  }

  std::string& out() { return fake_.volume.out; }
  std::string& err() { return fake_.volume.err; }

  test::SavedRunState saved_;
  test::ScopedFakeVolume fake_;
};

struct EntryCase {
  const char* what;
  const char* name;
  std::string bytes;
  bool blank_missing;
  const char* title;
  const char* family;
  const char* info;
};

TEST_F(CatalogueTest, EntryFilling) {
  // The six-byte file ends before the format word at offsets 8 and 9, so its format is given as
  // -1. In the format 0 case no delta time stands before FF 01, and the text is found all the
  // same. A field of spaces shrinks to nothing and counts as a missing title.
  const EntryCase cases[] = {
      {"MIDI text event", "SONG.MID", kMidiAbc, false, "ABC", "Standerd Midi File", "Format 1"},
      {"Tool de Music", "SONG.TMD", kMidiAbc, false, "ABC", "Tool de Music/Studio", "Format 1,Version 1.20"},
      {"format 0 MIDI", "SONG.STD", midi(0, "\xFF\x01\x01X"s), false, "X", "Standerd Midi File", "Format 0"},
      {"MIDI without a text", "SONG.MID", midi(1, ""), false, "(no title)", "Standerd Midi File", "Format 1"},
      {"six bytes of MIDI", "TINY.MID", "MThd\0\0"s, false, "(no title)", "Standerd Midi File", "Format -1"},
      {"no version, no pattern", "SONG.SEQ", "SEQ\x8C\x7C\x92\x42\x8E\xD2  "s, false,
       "\x8C\x7C\x92\x42\x8E\xD2", "\x8C\x7C\x92\x42\x8E\xD2", "(no information)"},
      {"-N: no information is empty", "SONG.SEQ", "SEQtitle"s, true, "title", "\x8C\x7C\x92\x42\x8E\xD2", ""},
      {"title of spaces", "SONG.RCP", rcp(""), false, "(no title)", "RCM(ReComposer)",
       "Version 2.0-2.5f"},
      {"-N: title of spaces is empty", "SONG.RCP", rcp(""), true, "", "RCM(ReComposer)",
       "Version 2.0-2.5f"},
      {"trailing spaces go, leading stay", "SONG.RCP", rcp("  ABC"), false, "  ABC",
       "RCM(ReComposer)", "Version 2.0-2.5f"},
      {"a title holding a tab stays in the entry", "SONG.RCP", rcp("A\tB"), false,
       "A\tB", "RCM(ReComposer)", "Version 2.0-2.5f"},
      {"spare row", "DUMY.TXT", "anything", false, "(no title)", "RCM(ReComposer)", "(no information)"},
      {"-N: spare row", "DUMY.TXT", "anything", true, "", "RCM(ReComposer)", ""},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.what);
    run::run_settings.flags = c.blank_missing ? run::kBlankMissing : 0;
    CatalogueWork* work = create_catalogue_work();
    ASSERT_NE(work, nullptr);
    MemoryByteSource source(c.bytes);
    int row = 0;
    // Finds the first row whose extension occurs in the name and whose magic lies at its offset.
    // The extension is tested first, so a short file is not looked at by the offsets of unrelated
    // rows. Each case has to match some row, because the search has no other end.
    while (!(std::string(c.name).find(format_table[row].extension) != std::string::npos &&
             std::strncmp(c.bytes.c_str() + format_table[row].magic_offset, format_table[row].magic_text,
                          format_table[row].magic_length) == 0)) {
      ++row;
    }
    // None of the cases has 1234 bytes, which shows that the size comes from the caller.
    fill_entry(*work, source, format_table[row], c.name, "", 1234, false, "LABEL");
    EXPECT_STREQ(work->entry.title, c.title);
    EXPECT_STREQ(work->entry.family_name, c.family);
    EXPECT_STREQ(work->entry.info, c.info);
    EXPECT_STREQ(work->entry.label, "LABEL");
    EXPECT_EQ(work->entry.name, c.name);
    EXPECT_EQ(work->entry.size, 1234u);
    EXPECT_EQ(work->entry.in_archive, 0);
    release_catalogue_work(work);
  }
}

TEST_F(CatalogueTest, EntryTakesEveryFieldFromTheCaller) {
  CatalogueWork* work = create_catalogue_work();
  MemoryByteSource source(kMidiAbc);
  // 5000000000 is above 2^32 = 4294967296; cut to 32 bits it would be 705032704.
  fill_entry(*work, source, format_table[11], "SONG.MID", "MUSIC/PACK.LZH", 5000000000u, true, "LONGER THAN TWELVE");
  EXPECT_EQ(work->entry.location, "MUSIC/PACK.LZH");
  EXPECT_EQ(work->entry.in_archive, 1);
  EXPECT_EQ(work->entry.size, 5000000000u);
  EXPECT_STREQ(work->entry.label, "LONGER THAN ");  // the label column holds 12
  // A second fill starts from an empty entry.
  MemoryByteSource other("SEQ");
  // The file is the magic alone, so a title, location or archive mark seen after this could only
  // be left over from the first fill.
  fill_entry(*work, other, format_table[10], "B.SEQ", "", 3, false, "");
  EXPECT_EQ(work->entry.location, "");
  EXPECT_EQ(work->entry.in_archive, 0);
  EXPECT_STREQ(work->entry.title, "(no title)");
  release_catalogue_work(work);
}

TEST_F(CatalogueTest, TheFirstAcceptingRowDecides) {
  // The same bytes give Version 2.0-2.5f as .RCP and 2.5f as .R36, since the name picks the row. A
  // right name with a wrong magic gives nothing, nor does MIDI data named .DOC. The match heeds
  // case, so song.mid is not taken. DUMY with one byte is listed because no earlier row fits the
  // name and reads the file.
  struct Case {
    const char* name;
    std::string bytes;
    const char* line;  // the tab line without the label and location, or ""
  } cases[] = {
      {"SONG.RCP", rcp("T"), "SONG\tRCP\t$\tT\tRCM(ReComposer)\tVersion 2.0-2.5f"},
      {"SONG.R36", rcp("T"), "SONG\tR36\t$\tT\tRCM(ReComposer)\tVersion 2.5f"},
      {"SONG.SNG", "BALLADE SONG Ver. 3.00 \0\0T\r"s + std::string(40, 'x'), "SONG\tSNG\t$\tT\tBALLADE\tVersion 3.00"},
      {"SONG.SNG", "BALLADE SONG Ver. 5.00 \0\0T\r"s + std::string(40, 'x'), ""},
      {"SONG.MM3", "12345678MicroMusician" + std::string(16, '-') + "MM3 title", "SONG\tMM3\t$\t"
                   "MM3 title\tMicro Musician\tVersion 3.0"},
      {"SONG.MID", "RIFF....MThd", ""},
      {"SONG.MID", "M\0hd"s, ""},
      {"song.mid", kMidiAbc, ""},
      {"README.DOC", kMidiAbc, ""},
      // DUMY.MID: the MIDI row reads text into the field, so the spare rows
      // see it and do not accept; an empty file gives that row no byte.
      {"DUMY.MID", "text file", ""},
      {"DUMY.MID", "", "DUMY\tMID\t$\t(no title)\tRCM(ReComposer)\t(no information)"},
      {"DUMY", "x", "DUMY\t\t$\t(no title)\tRCM(ReComposer)\t(no information)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (" " + c.bytes.substr(0, 12)));
    EXPECT_EQ(listed(c.name, c.bytes), whole_line(c.line, c.bytes.size()));
  }
}

// One listing per later row, and the traps: names the ".M" rows must not
// take, an RCP3.0 file named .RCP beside an RCP2.0 one, bad pointers.
TEST_F(CatalogueTest, TheLaterRows) {
  using test::kSjisKyokumei;
  using test::kSjisTitle;
  using test::kUtf8Kyokumei;
  const std::string pmd = test::pmd("PMD Sample 1").bytes;
  const std::string fmp_text = kSjisTitle + "\r\nComposer\r\n\0"s;
  test::PmdFile pmd_outside = test::pmd("lost");
  // Points the memo at FFF0h, far beyond the file's end. The row still accepts the file, without a
  // title, whereas the FMP file with a pointer of 4000h (PAST.OPI) is refused.
  test::put(pmd_outside.bytes, pmd_outside.memo_pointer_at, test::le16(0xFFF0));
  // The expected lines are Shift_JIS: the S98 title behind the mark EF BB BF is UTF-8 and has to
  // come out converted, while the one without the mark passes unchanged. The .MID, .MMC, .MM2,
  // .MCP and .MDX names with PMD bytes guard the .M row, whose extension begins all of them. The
  // FMP version is the byte behind FMC, written in hex, as 42h.
  struct Case {
    const char* name;
    std::string bytes;
    std::string line;  // the tab line without the label and location, or ""
  } cases[] = {
      {"NEW.RCP", test::rcp3("Test song"), "NEW\tRCP\t$\tTest song\tRCM(ReComposer)\tVersion 3.0"},
      {"OLD.RCP", test::rcp2("Old song"), "OLD\tRCP\t$\tOld song\tRCM(ReComposer)\tVersion 2.0-2.5f"},
      {"SONG.R36", test::rcp3("R36"), "SONG\tR36\t$\tR36\tRCM(ReComposer)\tVersion 3.0"},
      {"SONG.G36", test::rcp3(kSjisKyokumei), "SONG\tG36\t$\t" + kSjisKyokumei + "\tRCM(ReComposer)\tVersion 3.0"},
      {"SONG.G18", test::rcp3("18 tracks"), "SONG\tG18\t$\t18 tracks\tRCM(ReComposer)\tVersion 3.0"},
      {"SONG.G36", test::rcp2("v2 data"), ""},
      {"SC.GSD", test::gsd(), "SC\tGSD\t$\t(no title)\tRCM(ReComposer)\tGS control"},
      {"SC.GSD", "COME ON MUSIC GS CONTROL 1.0", ""},  // its 00h is part of the magic
      {"SC.CM6", test::cm6("CM-64"), "SC\tCM6\t$\t(no title)\tRCM(ReComposer)\tCM-64 control"},
      {"SC.MTD", test::cm6("MT-32"), "SC\tMTD\t$\t(no title)\tRCM(ReComposer)\tMT-32 control"},
      {"SONG.M", pmd, "SONG\tM\t$\tPMD Sample 1\tPMD\tOPN"},
      {"SONG.M2", pmd, "SONG\tM2\t$\tPMD Sample 1\tPMD\tOPNA"},
      {"SONG.MZ", pmd, "SONG\tMZ\t$\tPMD Sample 1\tPMD\tPPZ8"},
      {"SONG.M26", pmd, "SONG\tM26\t$\tPMD Sample 1\tPMD\tOPN"},
      {"SONG.M86", pmd, "SONG\tM86\t$\tPMD Sample 1\tPMD\tOPNA"},
      {"SONG.MID", pmd, ""},
      {"SONG.MMC", pmd, ""},
      {"SONG.MM2", pmd, ""},
      {"SONG.MCP", pmd, ""},
      {"SONG.MDX", pmd, ""},
      {"SONG.M.BAK", pmd, ""},
      {"SONG.M", "\x00\x18\x00"s + std::string(40, '\x80'), ""},
      {"OUT.M", pmd_outside.bytes, "OUT\tM\t$\t(no title)\tPMD\tOPN"},
      {"SONG.MML", ";x\r\n#Title\tMy Song\r\n#Composer\tX\r\nA c4\r\n", "SONG\tMML\t$\tMy Song\tPMD\tMML"},
      {"SONG.MML", "#Composer\tX\r\nA c4\r\n", ""},
      {"SONG.OPI", test::fmp(fmp_text), "SONG\tOPI\t$\t" + kSjisTitle + "\tFMP\tData version 42h"},
      {"SONG.OVI", test::fmp("OVI\0"s, 0x29), "SONG\tOVI\t$\tOVI\tFMP\tData version 29h"},
      {"SONG.OZI", test::fmp("OZI\r\n\0"s, 0x69), "SONG\tOZI\t$\tOZI\tFMP\tData version 69h"},
      // Colour sequences in a title reach the listing as spaces, as every outside text does.
      {"ESC.OPI", test::fmp("\x1B[31mRed\x1B[m\r\n\0"s), "ESC\tOPI\t$\t [31mRed [m\tFMP\tData version 42h"},
      {"PAST.OPI", test::le16(0x4000) + "FMC\x42title\0"s, ""},
      {"ZERO.OPI", test::le16(0) + "FMC\x42title\0"s, ""},
      {"SONG.MDX", test::mdx(kSjisKyokumei), "SONG\tMDX\t$\t" + kSjisKyokumei + "\tMXDRV\t(no information)"},
      {"NOEND.MDX", std::string(2000, 'x'), ""},
      {"SONG.S98", test::s98('1', "Title v1\0"s), "SONG\tS98\t$\tTitle v1\tS98\tVersion 1"},
      {"SONG.S98", test::s98('0', ""), "SONG\tS98\t$\t(no title)\tS98\tVersion 0"},
      {"SONG.S98", test::s98('3', "[S98]\xEF\xBB\xBFtitle="s + kUtf8Kyokumei + "\nartist=A\n\0"s),
       "SONG\tS98\t$\t" + kSjisKyokumei + "\tS98\tVersion 3"},
      {"SONG.S98", test::s98('3', "[S98]title="s + kSjisKyokumei + "\n\0"s),
       "SONG\tS98\t$\t" + kSjisKyokumei + "\tS98\tVersion 3"},
      {"SONG.S98", test::s98('4', "[S98]title=x\n"), ""},
      {"SONG.MUB", test::mub("MUB8", "#mucom88 1.5\r\n#title "s + kUtf8Kyokumei + "\r\n#composer X\r\n", true),
       "SONG\tMUB\t$\t" + kSjisKyokumei + "\tMUCOM88\t(no information)"},
      {"SONG.MUB", test::mub("MUB8", "#title "s + kSjisKyokumei + "\r\n"), "SONG\tMUB\t$\t" + kSjisKyokumei +
                                                                             "\tMUCOM88\t(no information)"},
      {"OLD.MUB", test::mub("MUC8", "#title Old\r\n"), "OLD\tMUB\t$\tOld\tMUCOM88\t(no information)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (" " + test::sjis_to_utf8(c.line)));
    EXPECT_EQ(listed(c.name, c.bytes), whole_line(c.line, c.bytes.size()));
  }
}

// One catalogued sample per row of the format table, in table order: its
// magic at its offset, a title longer than its field (or ending at a byte of
// the row's cut set), its version or detail. A row whose name and magic an
// earlier row already has takes no file of its own (the second spare row)
// and has no sample.
TEST_F(CatalogueTest, EveryFormatRowCataloguesItsSample) {
  // 70 digits overrun the widest title field, 64 bytes, so the column shows where a field ends:
  // after 30 digits for .MCP, 64 for .RCP, 52 for .SEQ.
  const std::string digits = "1234567890123456789012345678901234567890123456789012345678901234567890";
  const std::string ballade = "BALLADE SONG Ver. ";
  const std::string tmd_line = "\tTool de Music/Studio\tFormat 1,Version 1.20";
  const std::string pmd = test::pmd("PMD title").bytes;
  // The row number is not handed to listed(): it serves the coverage check below, while the family
  // and detail columns tell which row took the file. Rows 1 and 16 both answer to .RCP and are
  // told apart by their magic. Row 4 ends its title at 1Ah, row 5 at 0Dh.
  struct Case {
    int row;
    const char* name;
    std::string bytes;
    std::string line;  // the tab line without the label and location
  } cases[] = {
      {0, "SONG.MCP", "M1" + digits,
       "SONG\tMCP\t$\t" + digits.substr(0, 30) + "\tRCM(ReComposer)\tVersion 1.0"},
      {1, "SONG.RCP", kRcmMagic + digits, "SONG\tRCP\t$\t" + digits.substr(0, 64) +
                                              "\tRCM(ReComposer)\tVersion 2.0-2.5f"},
      {2, "SONG.R36", rcp("R36"), "SONG\tR36\t$\tR36\tRCM(ReComposer)\tVersion 2.5f"},
      {3, "SONG.SNG", ballade + "1.00 \0\0"s + digits,
       "SONG\tSNG\t$\t" + digits.substr(0, 34) + "\tBALLADE\tVersion 1.00"},
      {4, "SONG.SNG", ballade + "2.00 \0\0Two\x1A"s + digits, "SONG\tSNG\t$\tTwo\tBALLADE\tVersion 2.00"},
      {5, "SONG.SNG", ballade + "3.00 \0\0Three\r"s + digits, "SONG\tSNG\t$\tThree\tBALLADE\tVersion 3.00"},
      {6, "SONG.SNG", ballade + "4.00 \0\0"s + digits,
       "SONG\tSNG\t$\t" + digits.substr(0, 34) + "\tBALLADE\tVersion 4.00"},
      {7, "SONG.MMC", "MC" + digits, "SONG\tMMC\t$\t" + digits.substr(0, 30) + "\tMicro Musician\tVersion 1.0"},
      {8, "SONG.MM2", "MicroMusicianVer2.00SNG-" + digits, "SONG\tMM2\t$\t" + digits.substr(0, 40) +
                                                           "\tMicro Musician\tVersion 2.0"},
      {9, "SONG.MM3", "12345678MicroMusician" + std::string(16, '-') + digits,
       "SONG\tMM3\t$\t" + digits.substr(0, 20) + "\tMicro Musician\tVersion 3.0"},
      {10, "SONG.SEQ", "SEQ" + digits,
       "SONG\tSEQ\t$\t" + digits.substr(0, 52) + "\t\x8C\x7C\x92\x42\x8E\xD2\t(no information)"},  // 芸達者
      {11, "SONG.MID", kMidiAbc, "SONG\tMID\t$\tABC\tStanderd Midi File\tFormat 1"},
      {12, "SONG.STD", midi(0, "\xFF\x01\x01X"s), "SONG\tSTD\t$\tX\tStanderd Midi File\tFormat 0"},
      {13, "SONG.TMD", kMidiAbc, "SONG\tTMD\t$\tABC" + tmd_line},
      {14, "DUMY", "", "DUMY\t\t$\t(no title)\tRCM(ReComposer)\t(no information)"},
      {16, "NEW.RCP", test::rcp3(digits),
       "NEW\tRCP\t$\t" + digits.substr(0, 64) + "\tRCM(ReComposer)\tVersion 3.0"},
      {17, "NEW.R36", test::rcp3("R36"), "NEW\tR36\t$\tR36\tRCM(ReComposer)\tVersion 3.0"},
      {18, "NEW.G36", test::rcp3("G36"), "NEW\tG36\t$\tG36\tRCM(ReComposer)\tVersion 3.0"},
      {19, "NEW.G18", test::rcp3("G18"), "NEW\tG18\t$\tG18\tRCM(ReComposer)\tVersion 3.0"},
      {20, "SC.GSD", test::gsd(), "SC\tGSD\t$\t(no title)\tRCM(ReComposer)\tGS control"},
      {21, "SC.CM6", test::cm6("CM-64"), "SC\tCM6\t$\t(no title)\tRCM(ReComposer)\tCM-64 control"},
      {22, "SC.MTD", test::cm6("MT-32"), "SC\tMTD\t$\t(no title)\tRCM(ReComposer)\tMT-32 control"},
      {23, "SONG.M", pmd, "SONG\tM\t$\tPMD title\tPMD\tOPN"},
      {24, "SONG.M2", pmd, "SONG\tM2\t$\tPMD title\tPMD\tOPNA"},
      {25, "SONG.MZ", pmd, "SONG\tMZ\t$\tPMD title\tPMD\tPPZ8"},
      {26, "SONG.M26", pmd, "SONG\tM26\t$\tPMD title\tPMD\tOPN"},
      {27, "SONG.M86", pmd, "SONG\tM86\t$\tPMD title\tPMD\tOPNA"},
      {28, "SONG.MML", "#Title\tTagged\r\nA c4\r\n", "SONG\tMML\t$\tTagged\tPMD\tMML"},
      {29, "SONG.OPI", test::fmp("OPI\r\n\0"s, 0x42), "SONG\tOPI\t$\tOPI\tFMP\tData version 42h"},
      {30, "SONG.OVI", test::fmp("OVI\0"s, 0x29), "SONG\tOVI\t$\tOVI\tFMP\tData version 29h"},
      {31, "SONG.OZI", test::fmp("OZI\r\n\0"s, 0x69), "SONG\tOZI\t$\tOZI\tFMP\tData version 69h"},
      {32, "SONG.MDX", test::mdx("MDX title"), "SONG\tMDX\t$\tMDX title\tMXDRV\t(no information)"},
      {33, "SONG.S98", test::s98('0', "Zero\0"s), "SONG\tS98\t$\tZero\tS98\tVersion 0"},
      {34, "SONG.S98", test::s98('1', "One\0"s), "SONG\tS98\t$\tOne\tS98\tVersion 1"},
      {35, "SONG.S98", test::s98('2', "Two\0"s), "SONG\tS98\t$\tTwo\tS98\tVersion 2"},
      {36, "SONG.S98", test::s98('3', "[S98]title=Three\n\0"s), "SONG\tS98\t$\tThree\tS98\tVersion 3"},
      {37, "OLD.MUB", test::mub("MUC8", "#title Old\r\n"), "OLD\tMUB\t$\tOld\tMUCOM88\t(no information)"},
      {38, "NEW.MUB", test::mub("MUB8", "#title New\r\n"), "NEW\tMUB\t$\tNew\tMUCOM88\t(no information)"},
      {39, "PORT.MUB", test::mupb("#title Port\r\n"), "PORT\tMUB\t$\tPort\tMUCOM88\t(no information)"},
  };
  // Every row a file can reach has its sample, in table order.
  std::vector<int> reachable;
  for (int r = 0; r < kFormatRows; ++r) {
    bool repeats = false;
    for (int earlier = 0; earlier < r && !repeats; ++earlier) {
      const FormatEntry& a = format_table[earlier];
      const FormatEntry& b = format_table[r];
      // The lengths are compared before the bytes, so memcmp stays within both magics. strcmp
      // would stop too early in a magic that holds a zero byte, as the .GSD one does.
      repeats = std::strcmp(a.extension, b.extension) == 0 && a.name_match == b.name_match &&
                a.magic_offset == b.magic_offset && a.magic_length == b.magic_length &&
                std::memcmp(a.magic_text, b.magic_text, a.magic_length) == 0;
    }
    if (!repeats) reachable.push_back(r);
  }
  std::vector<int> sampled;
  for (const Case& c : cases) sampled.push_back(c.row);
  // Order counts as well as number: a new kind of row in format_table fails here until its sample
  // stands at the same place in cases. With row 15 left out as a repeat, both lists run from 0 to
  // 14 and from 16 to 39.
  EXPECT_EQ(sampled, reachable);
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row) + " " + c.name);
    EXPECT_EQ(listed(c.name, c.bytes), whole_line(c.line, c.bytes.size()));
  }
}

// A name no row considers costs no read.
TEST_F(CatalogueTest, ANameNoRowConsidersIsNotRead) {
  // X.ME goes on after .M and M lacks the dot, so neither may pass for the .M row.
  for (const char* name : {"README.DOC", "SONG.MP3", "X.ME", "M"}) {
    SCOPED_TRACE(name);
    CatalogueWork* work = create_catalogue_work();
    MemoryByteSource source(kMidiAbc);
    EXPECT_EQ(catalogue_source(*work, source, name, "", 1, false, "(no label)"), 0);
    // The bytes would match the MIDI magic, so it is the name that must turn the file away, before
    // the source is touched even by a seek.
    EXPECT_EQ(source.bytes_read, 0);
    EXPECT_EQ(source.seeks, 0);
    release_catalogue_work(work);
  }
}

TEST_F(CatalogueTest, RemapReachesTheLaterRows) {
  // Pairs of old and new extension, without dots and parted by commas. A moved row no longer
  // answers to its old extension, so SONG.M gives nothing afterwards.
  driver::apply_extension_remap("-TM=PMD,MDX=MXD,S98=LOG");
  EXPECT_NE(listed("SONG.PMD", test::pmd("T").bytes), "");
  EXPECT_EQ(listed("SONG.M", test::pmd("T").bytes), "");
  EXPECT_NE(listed("SONG.MXD", test::mdx("T")), "");
  // The first .S98 row (version 0) moved; version 1 stays with .S98.
  EXPECT_NE(listed("SONG.LOG", test::s98('0', "T\0"s)), "");
  EXPECT_EQ(listed("SONG.LOG", test::s98('1', "T\0"s)), "");
  EXPECT_NE(listed("SONG.S98", test::s98('1', "T\0"s)), "");
}

// One pair moves the first row of its extension: the Recomposer 2.0 row,
// not the 3.0 row behind it.
TEST_F(CatalogueTest, RemapMovesTheFirstOfTwoRows) {
  // After the move OLD.RCP meets only the 3.0 row, whose magic it lacks, and NEW.RC2 only the 2.0
  // row; both are refused.
  driver::apply_extension_remap("-TRCP=RC2");
  EXPECT_NE(listed("OLD.RC2", test::rcp2("T")), "");
  EXPECT_EQ(listed("OLD.RCP", test::rcp2("T")), "");
  EXPECT_NE(listed("NEW.RCP", test::rcp3("T")), "");
  EXPECT_EQ(listed("NEW.RC2", test::rcp3("T")), "");
}

TEST_F(CatalogueTest, RemappedExtensionMovesTheRow) {
  driver::apply_extension_remap("-TMID=SMF");
  EXPECT_NE(listed("SONG.SMF", kMidiAbc), "");
  EXPECT_EQ(listed("SONG.MID", kMidiAbc), "");
}

TEST_F(CatalogueTest, EmptyExtensionLetsTheMagicDecide) {
  // The .MID row goes to .SMF, and the .STD row is left with an empty extension, which fits any
  // name. ANY.BIN is then taken for its MThd, while MTh, one byte short of the magic, is refused.
  driver::apply_extension_remap("-TMID=SMF,STD=");
  EXPECT_EQ(listed("ANY.BIN", kMidiAbc).substr(0, 4), "ANY\t");
  EXPECT_EQ(listed("ANY.BIN", "MTh"), "");
}

TEST_F(CatalogueTest, PlainFileFromTheDirectoryBeingWalked) {
  fake_.volume.add_file("/MUSIC/SONG.MID", kMidiAbc, platform::kAttrHidden | platform::kAttrSystem);
  EXPECT_EQ(catalogue_plain_file("(no label)", "SONG.MID"), 1);
  // The size is 36 bytes: 22 up to the end of the MTrk length, then 14 of events. Hidden and
  // system attributes do not keep the file out.
  EXPECT_EQ(out(), "SONG\tMID\t" + std::to_string(kMidiAbc.size()) +
                       "\tABC\tStanderd Midi File\tFormat 1\t(no label)\t/MUSIC/\r\n");
  EXPECT_EQ(err(), "");
}

// A file that cannot be opened counts as 0 and leaves no line in the listing; the note goes to
// standard error and the call returns normally.
TEST_F(CatalogueTest, UnopenableFileIsPassedOverWithANote) {
  struct Case {
    const char* name;
    std::string note;  // UTF-8
  } cases[] = {
      {"GONE.MID", "ファイルを開けません : /MUSIC/GONE.MID (No such file or directory)\r\n"},
      {"FAULTY.MID", "ファイルを開けません : /MUSIC/FAULTY.MID (Input/output error)\r\n"},
      // The walk hands over a directory whose attribute is more than 10h:
      // no music file, nothing to note.
      {"HIDDEN", ""},
      {"A\x1b[2J.MID", "ファイルを開けません : /MUSIC/A [2J.MID (No such file or directory)\r\n"},
  };
  fake_.volume.add_file("/MUSIC/FAULTY.MID", kMidiAbc);
  // This file exists but fails to open, so its note has to give a different reason from that of
  // GONE.MID.
  fake_.volume.add_fault({test::FakeOperation::kOpen, "/MUSIC/FAULTY.MID"});
  fake_.volume.add_directory("/MUSIC/HIDDEN", platform::kAttrDirectory | platform::kAttrHidden);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    err().clear();
    EXPECT_EQ(catalogue_plain_file("(no label)", c.name), 0);
    EXPECT_EQ(out(), "");
    // The escape character in a name comes out as a space, so the name cannot start a control
    // sequence on the terminal.
    EXPECT_EQ(test::sjis_to_utf8(err()), c.note);
  }
}

void* no_memory(size_t) { return nullptr; }

TEST_F(CatalogueTest, OutOfMemoryEndsTheRun) {
  fake_.volume.add_file("/MUSIC/SONG.MID", kMidiAbc);
  set_work_allocator(no_memory);
  EXPECT_EQ(create_catalogue_work(), nullptr);
  // The end of the run arrives here as a ProcessExit exception, which lets the test go on to check
  // the status and the output.
  try {
    catalogue_plain_file("(no label)", "SONG.MID");
    FAIL() << "the run went on";
  } catch (const ProcessExit& end) {
    EXPECT_EQ(end.status, 1);
  }
  EXPECT_EQ(test::sjis_to_utf8(err()), "メモリが足りませんでした.\r\n\x1b[>5l");
  EXPECT_EQ(out(), "");
  // Null puts the default allocator back. The setting outlasts the calls above, so later work
  // areas would fail without this.
  set_work_allocator(nullptr);
  CatalogueWork* work = create_catalogue_work();
  EXPECT_NE(work, nullptr);
  release_catalogue_work(work);
}

TEST(CatalogueTexts, ReadableForms) {
  // Kept in the order of catalogue_texts. The array has one place for each text, so a text added
  // there without its form here would leave a null pointer.
  const char* readable[kCatalogueTextCount] = {"(no title)", "(no information)", "Version %s,",
                                               "ファイルを開けません : %s (%s)\n"};
  for (int i = 0; i < kCatalogueTextCount; ++i) EXPECT_EQ(test::sjis_to_utf8(catalogue_texts[i]), readable[i]);
}

}  // namespace
}  // namespace kavro::formats
