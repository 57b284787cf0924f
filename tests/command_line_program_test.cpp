// The built program as a Linux user meets it: --help and --version, the
// terminal's encoding, the screen sequences only on a terminal, -q, a folder
// as the path, --json, and the -O and --output files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/lzh_builder.h"
#include "support/midi_file.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/shell_run.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

namespace kavro {
namespace {

using test::as_written;
using test::run_program;
using test::RunOptions;
using test::RunResult;

// The fixtures carry the title in these bytes. They are not valid UTF-8, so a match on them shows
// that the output was left in Shift_JIS.
const std::string kSjisTitle = "\x8B\xC8\x96\xBC";  // 曲名
// The same title after conversion to UTF-8; the --sjis test looks for it to make sure that it is
// absent.
const std::string kUtf8Title = "曲名";

// The whole --help text, as written on a file or a pipe.
const std::string kHelp =
    "USAGE : KAVRO [ options ] path\n"
    "Commands         * = default\n"
    "  -Oxxxx ･･･････ 出力ファイル名(無指定で画面出力)\n"
    "  -Fn ･･････････ 出力フォーマット形式\n"
    "    1 = オリジナル(*)\n"
    "    2 = タブ区切り\n"
    "    3 = カンマ区切り\n"
    "  -C ･･･････････ 枠を９８罫線で出力\n"
    "  -N ･･･････････ 未項目で空白\n"
    "  -E ･･･････････ 拡張子を結合\n"
    "  -S ･･･････････ サブディレクトリを含む\n"
    "  -q (--quiet) ･ 経過表示を省く\n"
    "  -jN (--jobs=N) 同時に調べるファイル数\n"
    "  --output=xxxx･ 出力ファイルを作り直す\n"
    "  --json ･･･････ JSON Lines で出力\n"
    "  --sjis ･･･････ シフトJISで出力\n"
    "  --help ･･･････ ヘルプ (標準出力)\n"
    "  --version ････ 版数を表示\n"
    "  --utf8 ･･･････ UTF-8で出力\n"
    "  -H(?) ････････ ヘルプ\n"
    "path : 探索パスを指定\n\n";

// The environment variable set for the scope of a test, as it was after.
class ScopedEnvironment {
 public:
  // Remembers whether the variable was set at all, because an unset variable and one set to "" are
  // restored in different ways.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // The text is copied before setenv runs, since getenv points into the environment and setenv
    // may overwrite or move what is there.
    if (had_) old_ = old;
    setenv(name, value, 1);
  }
  // Runs on each way out of the test, also when a failed ASSERT returns early, so the locale of
  // one test does not leak into the next.
  ~ScopedEnvironment() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals passed here
  // do.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A folder with two MIDI files, one of them titled.
void write_music(const test::TempDir& folder) {
  // The file names are lower-case on disk, while the listings are expected to show SONG and PLAIN
  // in upper case.
  folder.write("music/song.mid", test::midi_with_title(kSjisTitle));
  // An empty title is listed as "(no title)" in the tab format and as null in JSON.
  folder.write("music/plain.mid", test::midi_with_title(""));
}

// Makes the folder the working directory of the program, so "music" or -Olist.txt in the arguments
// mean names inside it.
RunResult run_in(const test::TempDir& folder, const std::vector<std::string>& arguments) {
  RunOptions options;
  options.directory = folder.path();
  return run_program(KAVRO_BIN, arguments, options);
}

// The three argument lists show that --help works in any letter case, before or after other
// options, and that a path next to it is not searched. The UTF-8 locale is set on purpose: it must
// not change the encoding while the output is no terminal.
TEST(HelpAndVersion, HelpGoesToStandardOutputWithStatusZero) {
  ScopedEnvironment locale("LC_ALL", "C.UTF-8");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"-S", "--HELP", "*.*"}, {"--sjis", "--help"}}) {
    RunResult run = run_program(KAVRO_BIN, arguments);
    EXPECT_EQ(run.status, 0) << ::testing::PrintToString(arguments);
    // Not a terminal: Shift_JIS with CR LF, and no screen sequence.
    EXPECT_EQ(run.out, as_written(kHelp)) << ::testing::PrintToString(arguments);
    EXPECT_EQ(run.err, "");
  }
  // Naming --utf8 converts even output that is no terminal. The line ends stay CR LF, which is why
  // the expected text goes through as_written first and is converted afterwards.
  RunResult utf8 = run_program(KAVRO_BIN, {"--utf8", "--help"});
  EXPECT_EQ(utf8.out, test::sjis_to_utf8(as_written(kHelp)));
}

TEST(HelpAndVersion, VersionIsOneLine) {
  RunResult run = run_program(KAVRO_BIN, {"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Only the start and the end of the line are fixed, because the build text in between varies.
  // ASSERT stops here on an empty output, before size() - 1 is computed below.
  ASSERT_TRUE(run.out.starts_with("kavro 1.22B (build ")) << run.out;
  EXPECT_TRUE(run.out.ends_with(")\r\n")) << run.out;
  // The first line feed is also the last character, so there is exactly one line.
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
}

// In contrast to --help, -H counts as a usage message: it goes to standard error, with status 1
// and nothing on standard output.
TEST(HelpAndVersion, TheShortFormsKeepTheUsageOnStandardError) {
  RunResult run = run_program(KAVRO_BIN, {"-H"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("USAGE : KAVRO"), std::string::npos);
  EXPECT_EQ(run.err.find("--json"), std::string::npos);  // the Part's text, byte for byte
}

// On a terminal of a UTF-8 locale the help is UTF-8; the terminal turns
// each line end into CR LF, so CR CR LF is what the program's CR LF shows.
TEST(TerminalEncoding, HelpOnAUtf8TerminalIsUtf8) {
  ScopedEnvironment locale("LC_ALL", "C.UTF-8");
  test::PtySession session;
  ASSERT_TRUE(session.start_program(KAVRO_BIN, {"--help"}, ".")) << "no pseudo-terminal";
  EXPECT_EQ(session.wait(10000), 0);
  std::string expected = test::sjis_to_utf8(as_written(kHelp));
  std::string shown = session.transcript();
  // Each replacement shortens the text by one byte, so the search from the start comes to an end:
  // "path\r\r\n" becomes "path\r\n" and no longer matches.
  for (size_t at; (at = shown.find("\r\r\n")) != std::string::npos;) shown.replace(at, 3, "\r\n");
  EXPECT_EQ(shown, expected);
}

TEST(TerminalEncoding, EachTerminalGetsUtf8AndEachFileShiftJis) {
  ScopedEnvironment locale("LC_ALL", "C.UTF-8");
  test::TempDir folder;
  write_music(folder);
  // Standard error on the terminal, standard output into a file.
  test::PtySession session;
  // The shell is there for the redirection alone. With exec the program takes the shell's place,
  // so the status that wait returns is the program's own.
  ASSERT_TRUE(session.start_program("/bin/sh", {"-c", std::string("exec ") + KAVRO_BIN + " -F2 music >out.txt"},
                                    folder.path()))
      << "no pseudo-terminal";
  EXPECT_EQ(session.wait(10000), 0);
  const std::string& screen = session.transcript();
  // The screen is erased and a mode is set with "h" before the banner; the same mode is reset with
  // "l" as the very last output, after the counts and their line end.
  EXPECT_TRUE(screen.starts_with("\x1b[2J\x1b[>5hMusic File Database KAVRO")) << screen;
  EXPECT_NE(screen.find("検索パス     : MUSIC/\r\r\n"), std::string::npos) << screen;
  EXPECT_TRUE(screen.ends_with("総ファイル数 : 2\r\r\n\x1b[>5l")) << screen;
  // as_written turns UTF-8 text with LF into Shift_JIS with CR LF. The title in kSjisTitle is
  // Shift_JIS already and must not be converted again, so the second row is joined on outside the
  // call and spells out its own \r\n. PLAIN comes before SONG although song.mid was written first.
  EXPECT_EQ(folder.read("out.txt"),
            as_written("PLAIN\tMID\t" + std::to_string(test::midi_with_title("").size()) +
                       "\t(no title)\tStanderd Midi File\tFormat 1\t(no label)\tMUSIC/\n") +
                "SONG\tMID\t" + std::to_string(test::midi_with_title(kSjisTitle).size()) + "\t" + kSjisTitle +
                "\tStanderd Midi File\tFormat 1\t(no label)\tMUSIC/\r\n");
}

TEST(TerminalEncoding, SjisKeepsTheProgramsBytesOnATerminal) {
  ScopedEnvironment locale("LC_ALL", "C.UTF-8");
  test::TempDir folder;
  write_music(folder);
  test::PtySession session;
  ASSERT_TRUE(session.start_program(KAVRO_BIN, {"--sjis", "-F2", "music"}, folder.path())) << "no pseudo-terminal";
  EXPECT_EQ(session.wait(10000), 0);
  // The tabs on both sides make the match cover the whole title field, not a part of a longer one.
  EXPECT_NE(session.transcript().find("\t" + kSjisTitle + "\t"), std::string::npos);
  EXPECT_EQ(session.transcript().find(kUtf8Title), std::string::npos);
}

// LC_ALL takes precedence over LC_CTYPE and LANG, so the locale of the machine that runs the test
// has no influence. Without --sjis the terminal still gets Shift_JIS here.
TEST(TerminalEncoding, ALocaleThatIsNotUtf8ChangesNothing) {
  ScopedEnvironment locale("LC_ALL", "C");
  test::TempDir folder;
  write_music(folder);
  test::PtySession session;
  ASSERT_TRUE(session.start_program(KAVRO_BIN, {"-F2", "music"}, folder.path())) << "no pseudo-terminal";
  EXPECT_EQ(session.wait(10000), 0);
  EXPECT_NE(session.transcript().find("\t" + kSjisTitle + "\t"), std::string::npos);
}

TEST(ScreenControl, NoSequenceReachesAFileOrAPipe) {
  test::TempDir folder;
  write_music(folder);
  RunResult run = run_in(folder, {"-F2", "music"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
  // The banner must be the very first text, with no sequence in front of it as on a terminal.
  EXPECT_TRUE(run.err.starts_with("Music File Database KAVRO")) << run.err;
}

// Compares the whole of standard error, so a single progress line too many fails the test. A note
// about an unreadable file must survive -q, since it explains status 4.
TEST(Quiet, OnlyTheNotesAndTheCountsAreLeft) {
  test::TempDir folder;
  if (!test::have_program("zip")) GTEST_SKIP() << "zip is needed";
  write_music(folder);
  // An encrypted member is a file that cannot be read.
  folder.write("work/SECRET.MID", test::midi_with_title(""));
  std::string ignored;
  // The unencrypted copy lies in work/, outside the searched folder, so the member inside
  // locked.zip is the only SECRET.MID the program meets.
  ASSERT_EQ(test::shell_run("cd " + test::shell_quote(folder.path() + "/work") +
                                " && zip -q -P secret ../music/locked.zip SECRET.MID",
                            ignored),
            0);
  for (const char* option : {"-q", "--quiet", "-Q"}) {
    RunResult run = run_in(folder, {option, "-F2", "music"});
    EXPECT_EQ(run.status, 4) << option;
    // Two songs are listed out of four files counted: song.mid, plain.mid, the ZIP and its member.
    // The member is the one that could not be read. Once the ZIP is removed further down, the
    // total falls from 4 to 2 and the last count line disappears.
    EXPECT_EQ(run.err, as_written("Music File Database KAVRO version 1.22B -- kavro for POSIX hosts\n"
                                  "検索パス     : MUSIC/\n対象ファイル : *.*\n"
                                  "ファイルを開けません : MUSIC/LOCKED.ZIP/SECRET.MID (encrypted)\n"
                                  "処理件数     : 2\n総ファイル数 : 4\n読めなかったもの : 1\n"))
        << option << "\n"
        << test::sjis_to_utf8(run.err);
    // Quiet concerns standard error only; the listing must be the same with and without it.
    EXPECT_EQ(run.out, run_in(folder, {"-F2", "music"}).out);
  }
  // Without notes, no count of them.
  unlink((folder.path() + "/music/locked.zip").c_str());
  RunResult clean = run_in(folder, {"-q", "music"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_TRUE(clean.err.ends_with(as_written("処理件数     : 2\n総ファイル数 : 2\n"))) << clean.err;
}

TEST(FolderAsPath, AFolderMeansEveryNameInIt) {
  test::TempDir folder;
  write_music(folder);
  folder.write("music/sub/deep.mid", test::midi_with_title(""));
  RunResult wildcard = run_in(folder, {"-F2", "music/*.*"});
  // These two checks stop the test if the reference listing is missing, as comparing one empty
  // output with another would prove nothing.
  ASSERT_EQ(wildcard.status, 0);
  ASSERT_FALSE(wildcard.out.empty());
  // The upper-case spelling must find the folder too, although it is "music" on disk.
  for (const char* path : {"music", "music/", "MUSIC"}) {
    RunResult run = run_in(folder, {"-F2", path});
    EXPECT_EQ(run.status, 0) << path;
    EXPECT_EQ(run.out, wildcard.out) << path;
    EXPECT_NE(run.err.find(as_written("対象ファイル : *.*\n")), std::string::npos) << path;
  }
  RunOptions inside;
  inside.directory = folder.path() + "/music";
  EXPECT_EQ(run_program(KAVRO_BIN, {"-F2", "."}, inside).out, run_program(KAVRO_BIN, {"-F2", "./*.*"}, inside).out);
  // With -S the subfolder is searched as well, and the bare folder name must still mean the same
  // as the wildcard.
  EXPECT_EQ(run_in(folder, {"-S", "-F2", "music"}).out, run_in(folder, {"-S", "-F2", "music/*.*"}).out);
}

// A folder that cannot be read gives status 4, as an unreadable file does, whereas a pattern
// without matches in an existing folder ends with status 0.
TEST(FolderAsPath, AMissingFolderIsNotedWithStatusFour) {
  test::TempDir folder;
  RunResult run = run_in(folder, {"nothing/"});
  EXPECT_EQ(run.status, 4);
  EXPECT_TRUE(run.err.ends_with(as_written("ディレクトリを読めません : NOTHING/ (No such file or directory)\n"
                                           "対象ファイルがありませんでした.\n")))
      << test::sjis_to_utf8(run.err);
}

// Options count only in front of the path. What follows it, option or second path, is named in its
// order and the run still ends with status 0.
TEST(FolderAsPath, ArgumentsAfterThePathAreNamedAsIgnored) {
  test::TempDir folder;
  write_music(folder);
  RunResult run = run_in(folder, {"-F2", "music", "-S", "other/*.*"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find(as_written("対象ファイル : *.*\n引数を無視します : -S\n引数を無視します : other/*.*\n")),
            std::string::npos)
      << test::sjis_to_utf8(run.err);
  EXPECT_EQ(run.out, run_in(folder, {"-F2", "music"}).out);
}

// The files of the JSON test: a host file, an LHA member, a member of a ZIP
// inside a 7z.
bool write_json_collection(const test::TempDir& folder) {
  // The name on disk is UTF-8. JSON gives it back unchanged in "path", while "name" shows the
  // extension in upper case.
  folder.write("cat/\xE6\x9B\xB2.mid", test::midi_with_title(kSjisTitle));  // 曲.mid
  std::vector<uint8_t> lzh =
      test::make_archive({test::named_header(1, "INNER.MID", test::bytes_of(test::midi_with_title("")))});
  folder.write("cat/pack.lzh", std::string(lzh.begin(), lzh.end()));
  // The names inside a ZIP keep their case, and the rows want .MID.
  folder.write("work/ZSONG.MID", test::midi_with_title("zipped"));
  std::string ignored;
  // The ZIP is made in work/ and only the 7z goes to cat/, so ZSONG.MID can be reached in one way
  // only, through both containers. Running inside work/ also keeps folder names out of the
  // members. A failing tool ends the && chain and makes the function return false.
  if (test::shell_run("cd " + test::shell_quote(folder.path() + "/work") +
                          " && zip -q INNER.ZIP ZSONG.MID && 7zz a -bd -bso0 ../cat/outer.7z INNER.ZIP",
                      ignored) != 0) {
    return false;
  }
  return true;
}

// A PC-98 hard-disk image whose second partition holds HDSONG.MID.
void write_hard_disk(const test::TempDir& folder, const std::string& name) {
  test::FatSpec first = test::hard_disk_volume(512, 4400, "FIRST");
  test::FatSpec second = test::hard_disk_volume(512, 4400, "SECOND");
  std::vector<test::Partition> partitions(2);
  // The first partition stays empty, so finding HDSONG.MID proves that the search went on to the
  // second.
  partitions[0].volume = test::build_fat(first, {});
  test::ImageFolder root;
  root.files.push_back({"HDSONG.MID", test::bytes_of(test::midi_with_title("hard disk"))});
  partitions[1].volume = test::build_fat(second, root);
  test::HardDiskGeometry g;
  // The same geometry must go to both calls, as one lays out the disk and the other wraps it as an
  // HDI image.
  test::Bytes disk = test::make_hdi(test::make_pc98_disk(partitions, g), g);
  folder.write(name, std::string(disk.begin(), disk.end()));
}

TEST(JsonListing, EveryFieldOfEachKindOfEntry) {
  if (!test::have_program("zip") || !test::have_program("7zz") || !test::have_program("jq"))
    GTEST_SKIP() << "zip, 7zz and jq are needed";
  test::TempDir folder;
  ASSERT_TRUE(write_json_collection(folder));
  // The sizes are taken from the generator of the fixtures, so a change there does not break the
  // expected rows.
  const std::string size = std::to_string(test::midi_with_title(kSjisTitle).size());
  const std::string untitled = std::to_string(test::midi_with_title("").size());
  const std::string zipped = std::to_string(test::midi_with_title("zipped").size());
  // In each row "chain" runs from the outermost container to the innermost and is empty for a host
  // file, while "path" is the file on the host, in its own letter case.
  const std::vector<std::string> expected = {
      R"({"name":"INNER.MID","base":"INNER","ext":"MID","size":)" + untitled +
          R"(,"title":null,"family":"Standerd Midi File","info":"Format 1","label":null,)"
          R"("location":"CAT/PACK.LZH","chain":[{"name":"PACK.LZH","kind":"LHA"}],"path":"cat/pack.lzh"})",
      R"({"name":"ZSONG.MID","base":"ZSONG","ext":"MID","size":)" + zipped +
          R"(,"title":"zipped","family":"Standerd Midi File","info":"Format 1","label":null,)"
          R"("location":"CAT/OUTER.7Z/INNER.ZIP","chain":[{"name":"OUTER.7Z","kind":"7Z"},)"
          R"({"name":"INNER.ZIP","kind":"ZIP"}],"path":"cat/outer.7z"})",
      R"({"name":"曲.MID","base":"曲","ext":"MID","size":)" + size +
          R"(,"title":"曲名","family":"Standerd Midi File","info":"Format 1","label":null,)"
          R"("location":"CAT/","chain":[],"path":"cat/曲.mid"})",
  };
  // --utf8 and --sjis change nothing of it, nor does a -O file.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--json", "cat"}, {"--sjis", "--json", "cat"}, {"--utf8", "--json", "cat"},
        {"--json", "-Olist.jsonl", "cat"}}) {
    RunResult run = run_in(folder, arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    // Each argument list has at least two elements, so arguments[1] exists; it is the -O option in
    // the last list only.
    std::string listing = arguments[1] == "-Olist.jsonl" ? folder.read("list.jsonl") : run.out;
    std::vector<std::string> lines;
    // Splits at line feeds alone. A CR would stay in the line and fail the comparison, and a last
    // line without its line feed would be missing from the count.
    for (size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(listing.substr(at, end - at));
    }
    EXPECT_EQ(lines.size(), expected.size()) << listing;
    // The order of the rows is left open: the equal count and the search for each expected row
    // together show that the listing holds these three and no others.
    for (const std::string& line : expected) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\nin\n" << listing;
    }
    // -O appends, so the file is removed after use. In the passes that wrote none, unlink fails
    // and its result is ignored.
    unlink((folder.path() + "/list.jsonl").c_str());
  }
  // jq reads every line.
  std::string out;
  // A pipeline has the status of its last command, here jq, which fails on text that is no JSON;
  // -e makes it fail also when the last name is null. The names come one to a line, hence three
  // line feeds.
  EXPECT_EQ(test::shell_run("cd " + test::shell_quote(folder.path()) + " && " + KAVRO_BIN +
                                " --json cat 2>/dev/null | jq -e -r .name",
                            out),
            0);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
}

TEST(JsonListing, AFileOnTheSecondPartitionOfAHardDisk) {
  test::TempDir folder;
  write_hard_disk(folder, "cat/disk.hdi");
  RunResult run = run_in(folder, {"--json", "cat"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string hard = std::to_string(test::midi_with_title("hard disk").size());
  // The comparison covers the whole output, so this is the only row. Partitions are counted from
  // 1: partitions[1] of the image appears as "partition":2 and as ":2:" in the location, and the
  // label is that of its own volume.
  EXPECT_EQ(run.out, R"({"name":"HDSONG.MID","base":"HDSONG","ext":"MID","size":)" + hard +
                         R"(,"title":"hard disk","family":"Standerd Midi File","info":"Format 1","label":"SECOND",)"
                         R"("location":"CAT/DISK.HDI:2:/","chain":[{"name":"DISK.HDI","kind":"HDI","partition":2}],)"
                         R"("path":"cat/disk.hdi"})" "\n");
}

TEST(JsonListing, APathThatIsNoUtf8GetsReplacementCharacters) {
  test::TempDir folder;
  folder.write("m/a\xFF\xE9.mid", test::midi_with_title(""));
  RunResult run = run_in(folder, {"--json", "m"});
  EXPECT_EQ(run.status, 0);
  // Neither FF nor E9 followed by "." is valid UTF-8, and each of the two bytes becomes one
  // U+FFFD, written EF BF BD.
  EXPECT_NE(run.out.find(R"("path":"m/a)" "\xEF\xBF\xBD\xEF\xBF\xBD" R"(.mid"})" "\n"), std::string::npos) << run.out;
  std::string checked;
  EXPECT_EQ(test::shell_run("cd " + test::shell_quote(folder.path()) + " && " + KAVRO_BIN +
                                " --json m 2>/dev/null | jq -e .path",
                            checked),
            0);
}

// -O appends; --output=FILE replaces the file only when the run ends well.
TEST(OutputFiles, AppendAndReplace) {
  test::TempDir folder;
  write_music(folder);
  const std::string listing = run_in(folder, {"-F2", "music"}).out;
  folder.write("list.txt", "old\r\n");
  EXPECT_EQ(run_in(folder, {"-F2", "-Olist.txt", "music"}).status, 0);
  // The option letter may be lower-case as well, so this is a second append to the same file.
  EXPECT_EQ(run_in(folder, {"-F2", "-olist.txt", "music"}).status, 0);
  EXPECT_EQ(folder.read("list.txt"), "old\r\n" + listing + listing);
  EXPECT_EQ(run_in(folder, {"-F2", "--output=list.txt", "music"}).status, 0);
  EXPECT_EQ(folder.read("list.txt"), listing);
  // A run that finds nothing makes the catalogue of nothing.
  EXPECT_EQ(run_in(folder, {"-F2", "--output=list.txt", "music/*.xyz"}).status, 0);
  EXPECT_EQ(folder.read("list.txt"), "");
  std::string ignored;
  // ls -A shows dot files too, so a temporary file left behind by --output under any name in this
  // folder would appear here.
  test::shell_run("ls -A " + test::shell_quote(folder.path()), ignored);
  EXPECT_EQ(ignored, "list.txt\nmusic\n");
}

// The write error must reach neither the old text of list.txt nor leave another file next to it.
// The status is 1, not the 4 of an unreadable input.
TEST(OutputFiles, AFailedRunLeavesTheOldCatalogueWhole) {
  test::TempDir folder;
  for (int i = 0; i < 40; ++i) folder.write("music/song" + std::to_string(i) + ".mid", test::midi_with_title(""));
  folder.write("list.txt", "old\r\n");
  std::string out;
  std::string err;
  // The file size limit (512-byte blocks) stops the listing part-way.
  int status = test::shell_run("cd " + test::shell_quote(folder.path()) + " && ulimit -f 1 && " + KAVRO_BIN +
                                   " --output=list.txt music",
                               out, err);
  EXPECT_EQ(status, 1) << err;
  EXPECT_NE(err.find(as_written("書き込めません : list.txt (File too large)\n")), std::string::npos)
      << test::sjis_to_utf8(err);
  EXPECT_EQ(folder.read("list.txt"), "old\r\n");
  test::shell_run("ls -A " + test::shell_quote(folder.path()), out);
  EXPECT_EQ(out, "list.txt\nmusic\n");
}

// Under the file size limit the write fails (no SIGXFSZ) and the -O file is
// cut back to its last whole entry, as on a full disk.
TEST(OutputFiles, TheSizeLimitCutsBackToTheLastWholeEntry) {
  test::TempDir folder;
  // Forty rows are certain to pass the limit: "Standerd Midi File" alone takes 18 bytes in each,
  // 720 in all, against 512.
  for (int i = 0; i < 40; ++i) folder.write("music/song" + std::to_string(i) + ".mid", test::midi_with_title(""));
  const std::string listing = run_in(folder, {"-F2", "music"}).out;
  std::string out;
  std::string err;
  int status = test::shell_run("cd " + test::shell_quote(folder.path()) + " && ulimit -f 1 && " + KAVRO_BIN +
                                   " -F2 -Olist.txt music",
                               out, err);
  EXPECT_EQ(status, 1) << err;
  EXPECT_NE(err.find(as_written("書き込めません : list.txt (File too large)\n")), std::string::npos)
      << test::sjis_to_utf8(err);
  std::string written = folder.read("list.txt");
  EXPECT_FALSE(written.empty());
  EXPECT_LE(written.size(), 512u);
  EXPECT_TRUE(written.ends_with("\r\n"));
  // The file is an exact beginning of the full listing. Together with the CR LF at its end, and
  // one line to an entry in -F2, this means that no entry is cut in two.
  EXPECT_EQ(listing.substr(0, written.size()), written);
}

// Opening a FIFO for writing normally blocks until a reader opens it. The program has to notice
// that there is none and end with a message, so a run that had to be killed is a failure.
TEST(OutputFiles, AFifoWithoutAReaderIsNamedAndEndsTheRun) {
  test::TempDir folder;
  write_music(folder);
  ASSERT_EQ(mkfifo((folder.path() + "/fifo").c_str(), 0600), 0);
  RunResult run = run_in(folder, {"-Ofifo", "music"});
  EXPECT_FALSE(run.killed) << "the open waited for a reader";
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(as_written("書き込めません : fifo (no process reads the FIFO)\n")), std::string::npos)
      << test::sjis_to_utf8(run.err);
  // With a reader, every entry arrives.
  std::string out;
  // The reader runs in the background of a subshell so that the chain goes on. The first sleep
  // gives cat time to open the FIFO before the program does, the second gives it time to finish
  // got.txt before the file is read below.
  EXPECT_EQ(test::shell_run("cd " + test::shell_quote(folder.path()) + " && (cat fifo > got.txt &) && sleep 0.2 && " +
                                KAVRO_BIN + " -F2 -Ofifo music 2>/dev/null && sleep 0.2",
                            out),
            0);
  EXPECT_EQ(folder.read("got.txt"), run_in(folder, {"-F2", "music"}).out);
}

}  // namespace
}  // namespace kavro
