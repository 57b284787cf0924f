/*
 * Checks the bytes a catalogue entry becomes in the box, tab and comma forms. Most tests go
 * through written(), which puts the flags and format into the global run settings, fills an entry,
 * calls write_listing and hands back what reached the fake volume's standard output. The later
 * fixture instead loads the music folder into the fake volume, runs the cataloguer over it and
 * compares the whole listing with golden files. The settings and the current directory are global,
 * so they must be set before the writer is called.
 */
#include "listing/writers.h"

#include <gtest/gtest.h>

#include "catalogue/catalogue_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run/run_state.h"
#include "support/fake_volume.h"
#include "support/saved_run_state.h"
#include "support/sjis.h"

namespace kavro::listing {
namespace {

// These are the format numbers kept in the flags above kListingFormatShift. The box is 0, so flags
// without format bits select it.
constexpr int kBox = 0;
constexpr int kTab = 1;
constexpr int kComma = 2;

// The extra byte takes the terminating NUL along. Nothing checks the room in `out`, so the text
// and its NUL must fit the field.
void copy_text(char* out, const std::string& text) { std::memcpy(out, text.c_str(), text.size() + 1); }

// The defaults describe one plain file, so a test changes just the texts it is about. An empty
// archive_name means the entry is not an archive member.
struct EntryTexts {
  std::string name = "SONG.MID";
  std::string archive_name;
  uint64_t size = 1234;
  std::string title = "ABC";
  std::string family = "Standerd Midi File";
  std::string info = "Format 1";
  std::string label = "(no label)";
};

class WritersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run::run_settings.flags = 0;
    run::current_dir_path = "/MUSIC/";
  }

  // What the writer of `format` writes for the entry, with the extra flags.
  std::string written(int format, uint16_t flags, const EntryTexts& t = EntryTexts()) {
    // The order matters: the format lives inside the flags, so assigning the flags after it would
    // wipe it out.
    run::run_settings.flags = flags;
    run::run_settings.set_listing_format(format);
    CatalogueEntry entry{};
    entry.name = t.name;
    // The location as the cataloguers compose it: the directory walked,
    // then the archive's name.
    const std::string location = t.archive_name.empty() ? formats::host_location()
                                                        : formats::join_location(formats::host_location(), t.archive_name);
    entry.location = location;
    entry.size = t.size;
    copy_text(entry.title, t.title);
    copy_text(entry.family_name, t.family);
    copy_text(entry.info, t.info);
    copy_text(entry.label, t.label);
    entry.in_archive = t.archive_name.empty() ? 0 : 1;
    // Clearing first makes the result the text of this one call. Output files on the fake volume
    // are not cleared and keep growing from call to call.
    out().clear();
    EXPECT_EQ(write_listing(entry), 0);
    return out();
  }

  std::string& out() { return fake_.volume.out; }
  std::string& err() { return fake_.volume.err; }

  // Members are destroyed in reverse order, so the fake volume goes away before saved_ does.
  test::SavedRunState saved_;
  test::ScopedFakeVolume fake_;
};

TEST_F(WritersTest, TabLine) {
  EXPECT_EQ(written(kTab, 0), "SONG\tMID\t1234\tABC\tStanderd Midi File\tFormat 1\t(no label)\t/MUSIC/\r\n");
  EXPECT_EQ(written(kTab, run::kJoinExtension),
            "SONG.MID\t1234\tABC\tStanderd Midi File\tFormat 1\t(no label)\t/MUSIC/\r\n");
}

TEST_F(WritersTest, CommaLine) {
  EXPECT_EQ(written(kComma, 0),
            "\"SONG\",\"MID\",1234,\"ABC\",\"Standerd Midi File\",\"Format 1\",\"(no label)\",\"/MUSIC/\"\r\n");
  EXPECT_EQ(written(kComma, run::kJoinExtension),
            "\"SONG.MID\",1234,\"ABC\",\"Standerd Midi File\",\"Format 1\",\"(no label)\",\"/MUSIC/\"\r\n");
  // Empty texts keep their quotes, which holds the number of fields constant. The size is a number
  // and has none.
  EntryTexts blank;
  blank.title = blank.info = blank.label = "";
  EXPECT_EQ(written(kComma, run::kJoinExtension, blank),
            "\"SONG.MID\",1234,\"\",\"Standerd Midi File\",\"\",\"\",\"/MUSIC/\"\r\n");
}

TEST_F(WritersTest, CommaLineDoublesQuotes) {
  EntryTexts t;
  t.title = "say \"hi\"";
  t.name = "A\"B.MID";
  EXPECT_EQ(written(kComma, 0),
            "\"SONG\",\"MID\",1234,\"ABC\",\"Standerd Midi File\",\"Format 1\",\"(no label)\",\"/MUSIC/\"\r\n");
  // Each quote inside a field is doubled, in the name as well as the title: `A"B` is written as
  // `"A""B"`.
  EXPECT_EQ(written(kComma, 0, t), "\"A\"\"B\",\"MID\",1234,\"say \"\"hi\"\"\",\"Standerd Midi File\","
                                   "\"Format 1\",\"(no label)\",\"/MUSIC/\"\r\n");
}

TEST_F(WritersTest, BoxAscii) {
  // The base name is padded to 8 columns and the size right-aligned in 8. The title gets 74
  // columns: 78 less a bar and a space on either side.
  const std::string want =
      "+--------------+----------+\r\n"
      "| SONG    .MID |     1234 |\r\n"
      "+--------------+----------+--------------------------------------------------+\r\n"
      "| ABC                                                                        |\r\n"
      "+----------------------------+-----------------------------------------------+\r\n"
      "| Standerd Midi File         | Format 1                                      |\r\n"
      "+--------------+-------------+-----------------------------------------------+\r\n"
      "| (no label)   | /MUSIC/                                                     |\r\n"
      "+--------------+-------------------------------------------------------------+\r\n"
      "\r\n";
  EXPECT_EQ(written(kBox, 0), want);
  EXPECT_EQ(written(kBox, run::kJoinExtension), want);  // -E changes nothing here
}

// Display columns of a line: a ruled-line code is two columns wide.
std::vector<size_t> line_columns(const std::string& text) {
  std::vector<size_t> widths;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t columns = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      // 0x86 is the lead byte of the ruled-line codes, so its trail byte is skipped and the pair
      // counts as two columns. A lone 0x86 at the end of a line counts as one.
      bool ruled = static_cast<unsigned char>(line[i]) == 0x86 && i + 1 < line.size();
      i += ruled ? 1 : 0;
      columns += ruled ? 2 : 1;
    }
    widths.push_back(columns);
  }
  return widths;
}

TEST_F(WritersTest, BoxFramesAreSquare) {
  // The final 0 is the blank line that closes an entry. The ruled top line is 26 columns wide, not
  // 27: three two-column corners and joints plus 12 and 8 columns of line.
  const std::vector<size_t> ascii = {27, 27, 78, 78, 78, 78, 78, 78, 78, 0};
  const std::vector<size_t> ruled = {26, 26, 78, 78, 78, 78, 78, 78, 78, 0};
  EXPECT_EQ(line_columns(written(kBox, 0)), ascii);
  EXPECT_EQ(line_columns(written(kBox, run::kRuledBox)), ruled);
}

TEST_F(WritersTest, BoxRuledCodes) {
  const std::string h = "\x86\xA3";  // ─
  // `n` counts codes, not columns: run(6) spans the 12 columns of `SONG    .MID`. The variable
  // shares its name with the namespace, but `run::` below still finds the namespace, because
  // lookup before `::` ignores variables.
  auto run = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += h;
    return s;
  };
  const std::string v = "\x86\xA5";  // │
  // The bars are two columns wide and take the place of the ASCII form's bar and space, so texts
  // touch them. The title row is 2 + 3 + 71 + 2 = 78 columns.
  const std::string want =
      "\x86\xB1" + run(6) + "\x86\xD5" + run(4) + "\x86\xB5\r\n" +
      v + "SONG    .MID" + v + "    1234" + v + "\r\n" +
      "\x86\xC5" + run(6) + "\x86\xDD" + run(4) + "\x86\xDD" + run(25) + "\x86\xB5\r\n" +
      v + "ABC" + std::string(71, ' ') + v + "\r\n" +
      "\x86\xC5" + run(13) + "\x86\xD5" + run(23) + "\x86\xCD\r\n" +
      v + "Standerd Midi File        " + v + "Format 1" + std::string(38, ' ') + v + "\r\n" +
      "\x86\xC5" + run(6) + "\x86\xD5" + run(6) + "\x86\xDD" + run(23) + "\x86\xCD\r\n" +
      v + "(no label)  " + v + "/MUSIC/" + std::string(53, ' ') + v + "\r\n" +
      "\x86\xB9" + run(6) + "\x86\xDD" + run(30) + "\x86\xBD\r\n" +
      "\r\n";
  EXPECT_EQ(written(kBox, run::kRuledBox), want);
}

TEST_F(WritersTest, LongValuesAreWrittenWhole) {
  EntryTexts t;
  // 80 characters exceed the 74 columns of the title, and the 13 digits below exceed the 8 of the
  // size. Both push the right bar outwards instead of being cut.
  t.title = std::string(80, 'T');
  t.size = 1234567890123ull;
  std::string box = written(kBox, 0, t);
  EXPECT_NE(box.find("| SONG    .MID | 1234567890123 |\r\n"), std::string::npos);
  EXPECT_NE(box.find("| " + std::string(80, 'T') + " |\r\n"), std::string::npos);
  run::current_dir_path = "/" + std::string(100, 'D') + "/";
  box = written(kBox, run::kRuledBox, t);
  EXPECT_NE(box.find("\x86\xA5/" + std::string(100, 'D') + "/\x86\xA5\r\n"), std::string::npos);
}

// A name longer than 8.3 and an archive's long name are written whole in
// every form; in the box the frame moves out of line, as for a long title.
TEST_F(WritersTest, LongNamesAreWrittenWholeInEveryForm) {
  EntryTexts t;
  t.name = "TEST-CORRUPT-FILE-EXTRA-BYTE.MID";
  t.archive_name = "Minyo collection 1994.lzh";
  const std::string fields = "\t1234\tABC\tStanderd Midi File\tFormat 1\t(no label)\t/MUSIC/Minyo collection 1994.lzh\r\n";
  EXPECT_EQ(written(kTab, 0, t), "TEST-CORRUPT-FILE-EXTRA-BYTE\tMID" + fields);
  EXPECT_EQ(written(kTab, run::kJoinExtension, t), "TEST-CORRUPT-FILE-EXTRA-BYTE.MID" + fields);
  EXPECT_EQ(written(kComma, 0, t),
            "\"TEST-CORRUPT-FILE-EXTRA-BYTE\",\"MID\",1234,\"ABC\",\"Standerd Midi File\",\"Format 1\","
            "\"(no label)\",\"/MUSIC/Minyo collection 1994.lzh\"\r\n");
  // The first 40 characters reach just past the size: 34 for the quoted name, a comma, four digits
  // and another comma.
  EXPECT_EQ(written(kComma, run::kJoinExtension, t).substr(0, 40), "\"TEST-CORRUPT-FILE-EXTRA-BYTE.MID\",1234,");
  const std::string box = written(kBox, 0, t);
  EXPECT_NE(box.find("\r\n| TEST-CORRUPT-FILE-EXTRA-BYTE.MID |     1234 |\r\n"), std::string::npos) << box;
  // The location cell holds 59 columns; this location takes 32, which leaves 27 blanks.
  EXPECT_NE(box.find("\r\n| (no label)   | /MUSIC/Minyo collection 1994.lzh" + std::string(27, ' ') + " |\r\n"),
            std::string::npos) << box;
  // A long extension too.
  t.name = "SONG.MIDI";
  EXPECT_NE(written(kBox, 0, t).find("\r\n| SONG    .MIDI |     1234 |\r\n"), std::string::npos);
}

TEST_F(WritersTest, NamesAndLocations) {
  // `fields` joins the start and the end of a tab line. A name without a dot still yields an empty
  // extension field, hence the two tabs after DUMY.
  struct Case {
    const char* what;
    std::string dir;
    std::string name;
    std::string archive;
    std::string fields;  // base, extension, then location
  } cases[] = {
      {"plain file", "/MUSIC/", "SONG.MID", "", "SONG\tMID\t/MUSIC/"},
      {"member", "/MUSIC/", "SONG.MID", "PACK.LZH", "SONG\tMID\t/MUSIC/PACK.LZH"},
      {"root", "/", "SONG.MID", "", "SONG\tMID\t/"},
      {"relative directory", "MUSIC/", "SONG.MID", "", "SONG\tMID\tMUSIC/"},
      {"long names whole", "/", "TEST-KARAOKE-KAR.MIDI", "LONGARCHIVE.LZHX",
       "TEST-KARAOKE-KAR\tMIDI\t/LONGARCHIVE.LZHX"},
      {"no extension", "/", "DUMY", "", "DUMY\t\t/"},
      {"last dot counts", "/", "A.B.MID", "", "A.B\tMID\t/"},
      {"a host name holding a backslash keeps it", "/", "A\\B.MID", "", "A\\B\tMID\t/"},
      {"trail byte 5Ch is no separator", "/", "\x95\x5C.MID", "", "\x95\x5C\tMID\t/"},
      {"a Shift_JIS name of more than 8 bytes", "/", "\x8B\xC8\x83\x66\x81\x5B\x83\x5E\x88\xEA.MID", "",
       "\x8B\xC8\x83\x66\x81\x5B\x83\x5E\x88\xEA\tMID\t/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run::current_dir_path = c.dir;
    EntryTexts t;
    t.name = c.name;
    t.archive_name = c.archive;
    std::string line = written(kTab, 0, t);
    // The fixed size of 1234 marks where base and extension end, and the last tab where the
    // location starts. The substr below drops the closing CR LF, giving for example `SONG\tMID`
    // plus `\t/MUSIC/`.
    size_t size_field = line.find("\t1234\t");
    size_t location = line.rfind('\t');
    ASSERT_NE(size_field, std::string::npos);
    EXPECT_EQ(line.substr(0, size_field) + line.substr(location, line.size() - 2 - location), c.fields);
  }
}

TEST_F(WritersTest, OutsideTextsCannotBreakARecord) {
  EntryTexts t;
  // Each control byte must become one space, so a text can neither split a record nor send an
  // escape sequence. The `%s` must come out literally, which would fail if the title were used as
  // a format string.
  t.title = "A\nB\tC\x1b[2J%s";
  t.name = "X\rY.MID";
  t.label = "L\x7f";
  EXPECT_EQ(written(kTab, 0, t),
            "X Y\tMID\t1234\tA B C [2J%s\tStanderd Midi File\tFormat 1\tL \t/MUSIC/\r\n");
  EXPECT_EQ(written(kComma, 0, t), "\"X Y\",\"MID\",1234,\"A B C [2J%s\",\"Standerd Midi File\","
                                   "\"Format 1\",\"L \",\"/MUSIC/\"\r\n");
  std::string box = written(kBox, 0, t);
  EXPECT_NE(box.find("| X Y     .MID |"), std::string::npos);
  // Padding is counted after the replacement: 11 characters and 63 blanks fill the 74 columns.
  EXPECT_NE(box.find("| A B C [2J%s" + std::string(63, ' ') + " |"), std::string::npos);
  EXPECT_EQ(box.find('\x1b'), std::string::npos);
  EXPECT_EQ(box.find('\t'), std::string::npos);
  run::current_dir_path = "/A\nB/";
  EXPECT_NE(written(kTab, 0).find("\t/A B/\r\n"), std::string::npos);
}

TEST_F(WritersTest, AppendsToTheOutputFile) {
  run::run_settings.output_file_name = "LIST.TXT";
  EXPECT_EQ(written(kTab, run::kOutputToFile), "");  // nothing on standard output
  // The second call must add to the file and not replace it, so the same line is expected twice.
  written(kTab, run::kOutputToFile);
  std::string line = "SONG\tMID\t1234\tABC\tStanderd Midi File\tFormat 1\t(no label)\t/MUSIC/\r\n";
  EXPECT_EQ(fake_.volume.contents("LIST.TXT"), line + line);
}

TEST_F(WritersTest, UnwritableListingEndsTheRun) {
  // `fault` matters in the first two rows only. The folder row fails because its output name is a
  // directory, and the last row through standard_output_fails; their kSearch is a filler.
  struct Case {
    const char* what;
    test::FakeOperation fault;
    const char* output_name;  // null: standard output
    std::string message;
  } cases[] = {
      {"open", test::FakeOperation::kAppend, "OUT[1].TXT", "書き込めません : OUT[1].TXT (Input/output error)"},
      {"write", test::FakeOperation::kWrite, "OUT[1].TXT", "書き込めません : OUT[1].TXT (Write fault)"},
      {"a folder", test::FakeOperation::kSearch, "MUSIC", "書き込めません : MUSIC (Is a directory)"},
      {"standard output", test::FakeOperation::kSearch, nullptr, "書き込めません : 標準出力 (Broken pipe)"},
  };
  fake_.volume.add_directory("/MUSIC");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    err().clear();
    uint16_t flags = 0;
    if (c.output_name != nullptr) {
      flags = run::kOutputToFile;
      run::run_settings.output_file_name = c.output_name;
      fake_.volume.add_fault({c.fault, "/OUT[1].TXT"});
    } else {
      fake_.volume.standard_output_fails = true;
    }
    // -1 remains if no exit happens, so a writer that carries on after the error fails the check
    // for status 1.
    int status = -1;
    try {
      // Ending the run shows up here as a thrown ProcessExit, which lets the loop go on to the
      // next row.
      written(kTab, flags);
    } catch (const test::ProcessExit& end) {
      status = end.status;
    }
    fake_.volume.standard_output_fails = false;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(test::sjis_to_utf8(err()), c.message + "\r\n\x1b[>5l");
  }
}

TEST_F(WritersTest, EntriesWrittenBeforeAFailureStay) {
  run::run_settings.output_file_name = "LIST.TXT";
  written(kComma, run::kOutputToFile);
  std::string before = fake_.volume.contents("LIST.TXT");
  // Without this check, two empty texts would compare equal below and prove nothing.
  ASSERT_NE(before, "");
  fake_.volume.add_fault({test::FakeOperation::kWrite, "/LIST.TXT"});
  EXPECT_THROW(written(kComma, run::kOutputToFile), test::ProcessExit);
  EXPECT_EQ(fake_.volume.contents("LIST.TXT"), before);
}

// The listing of the fixture folder music/, as a run over music/*.* writes
// it: every file in name order, from the directory MUSIC/.
class MusicListingTest : public WritersTest {
 protected:
  // Copies the fixtures into the fake volume, catalogues them one by one and returns what reached
  // standard output, which is empty when the flags send the listing to a file.
  std::string list_music(uint16_t flags) {
    std::filesystem::path dir = std::filesystem::path(KAVRO_FIXTURES_DIR) / "music";
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
      std::string name = item.path().filename().string();
      std::ifstream in(item.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      fake_.volume.add_file("/MUSIC/" + name, bytes.str());
      names.push_back(name);
    }
    // directory_iterator gives no particular order, and the golden files need a fixed one.
    std::sort(names.begin(), names.end());
    run::current_dir_path = "MUSIC/";
    run::run_settings.flags = flags;
    // The label is handed to the cataloguer ready-made, so blanking a missing one has to be done
    // here too.
    std::string label = (flags & run::kBlankMissing) ? "" : "(no label)";
    out().clear();
    int entries = 0;
    for (const std::string& name : names) entries += catalogue::catalogue_plain_file(label, name);
    // Files and entries are counted separately, as a file need not yield exactly one entry. Adding
    // a fixture means adjusting these numbers and the golden files.
    EXPECT_EQ(names.size(), 18u);
    EXPECT_EQ(entries, 16);
    return out();
  }

  void SetUp() override {
    WritersTest::SetUp();
    if (!std::filesystem::is_directory(std::filesystem::path(KAVRO_FIXTURES_DIR) / "music")) {
      // A skip raised in SetUp keeps the test body from running, so list_music is not called
      // without its folder.
      GTEST_SKIP() << "fixtures folder absent: " << KAVRO_FIXTURES_DIR;
    }
  }
};

std::string golden_path(const std::string& name) {
  return std::string(KAVRO_SOURCE_DIR) + "/tests/golden/" + name;
}

// KAVRO_UPDATE_GOLDEN=1 rewrites the golden files from what the program
// writes; look at the difference before committing it.
void expect_golden(const std::string& name, const std::string& actual) {
  // Any value of the variable triggers the rewrite, even 0. The temporary stream is closed at the
  // end of its statement, so the read below sees the complete new file.
  if (std::getenv("KAVRO_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden_path(name), std::ios::binary) << actual;
  }
  std::ifstream in(golden_path(name), std::ios::binary);
  // A failed ASSERT leaves just this function, so the caller's loop still tries the remaining
  // golden files.
  ASSERT_TRUE(in) << "missing golden file " << name;
  std::ostringstream want;
  want << in.rdbuf();
  EXPECT_EQ(actual, want.str()) << "golden file " << name;
}

// The cast is needed because the shift yields an int while the flags have 16 bits.
uint16_t format_flags(int format) { return static_cast<uint16_t>(format << run::kListingFormatShift); }

TEST_F(MusicListingTest, Goldens) {
  struct Case {
    const char* golden;
    uint16_t flags;
  } cases[] = {
      {"music_box.txt", 0},
      {"music_box_ruled.txt", run::kRuledBox},
      {"music_box_blank.txt", run::kBlankMissing},
      {"music_tab.txt", format_flags(kTab)},
      {"music_tab_join.txt", static_cast<uint16_t>(format_flags(kTab) | run::kJoinExtension)},
      {"music_tab_blank.txt", static_cast<uint16_t>(format_flags(kTab) | run::kBlankMissing)},
      {"music_comma.txt", format_flags(kComma)},
      {"music_comma_join.txt", static_cast<uint16_t>(format_flags(kComma) | run::kJoinExtension)},
      {"music_comma_join_blank.txt",
       static_cast<uint16_t>(format_flags(kComma) | run::kJoinExtension | run::kBlankMissing)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    expect_golden(c.golden, list_music(c.flags));
  }
}

TEST_F(MusicListingTest, OutputFileAppendedTwice) {
  run::run_settings.output_file_name = "MUSIC.LST";
  uint16_t flags = static_cast<uint16_t>(format_flags(kTab) | run::kOutputToFile);
  EXPECT_EQ(list_music(flags), "");
  list_music(flags);
  // The third run omits kOutputToFile, so it leaves the file alone and supplies the expected text
  // for one listing.
  std::string tab = list_music(format_flags(kTab));
  EXPECT_EQ(fake_.volume.contents("MUSIC.LST"), tab + tab);
}

}  // namespace
}  // namespace kavro::listing
