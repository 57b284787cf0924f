#include "platform/utf8_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/critical_error.h"
#include "driver/run.h"
#include "support/display_width.h"
#include "support/fake_volume.h"
#include "support/reference_utf8.h"
#include "support/run_program.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace kavro::platform {
namespace {

// Keeps what is written; can be told to refuse.
class Capture : public OutputFile {
 public:
  bool write(const char* data, size_t n, std::string& reason) override {
    ++writes;
    if (refuse) {
      reason = "refused";
      return false;
    }
    text.append(data, n);
    return true;
  }
  bool close(std::string& reason) override {
    closed = true;
    if (refuse) reason = "refused";
    return !refuse;
  }
  std::string text;
  int writes = 0;
  bool closed = false;
  bool refuse = false;
};

TEST(Utf8OutputFile, ConvertsAcrossWritesAndKeepsLineEnds) {
  Capture target;
  Utf8OutputFile out(target);
  std::string reason;
  // ラベル : MUSIC, the second character cut between two writes.
  ASSERT_TRUE(out.write("\x83\x89\x83", 3, reason));
  ASSERT_TRUE(out.write("\x78\x83\x8B : MUSIC\r\n", 13, reason));
  EXPECT_EQ(target.text, "ラベル : MUSIC\r\n");
  EXPECT_TRUE(out.close(reason));
  EXPECT_TRUE(target.closed);
}

TEST(Utf8OutputFile, ALeadByteLeftAtTheEndBecomesAReplacement) {
  Capture target;
  Utf8OutputFile out(target);
  std::string reason;
  ASSERT_TRUE(out.write("A\x81", 2, reason));
  EXPECT_EQ(target.text, "A");
  ASSERT_TRUE(out.close(reason));
  EXPECT_EQ(target.text, "A\xEF\xBF\xBD");
}

TEST(Utf8OutputFile, OwnsAFileItWasGiven) {
  auto file = std::make_unique<Capture>();
  Capture* seen = file.get();
  Utf8OutputFile out(std::move(file));
  std::string reason;
  ASSERT_TRUE(out.write("\x8B\xC8", 2, reason));
  EXPECT_EQ(seen->text, "曲");
}

TEST(Utf8OutputFile, PassesFailuresOn) {
  Capture target;
  target.refuse = true;
  Utf8OutputFile out(target);
  std::string reason;
  EXPECT_FALSE(out.write("abc", 3, reason));
  EXPECT_EQ(reason, "refused");
  reason.clear();
  EXPECT_FALSE(out.close(reason));
  EXPECT_EQ(reason, "refused");
}

test::ProcessExit run_to_exit(int argc, const char** argv) {
  try {
    int status = driver::run_program(argc, const_cast<char**>(argv));
    return test::ProcessExit{status};
  } catch (const test::ProcessExit& exit) {
    return exit;
  }
}

TEST(Utf8Platform, ConvertsEveryStreamAndTheConsole) {
  test::ScopedFakeVolume scoped;
  test::FakeVolume& volume = scoped.volume;
  Utf8Platform utf8(volume, volume);
  std::string reason;
  ASSERT_TRUE(utf8.standard_error().write("\x8C\x9F\x8D\xF5", 4, reason));  // 検索
  ASSERT_TRUE(utf8.standard_output().write("\x86\xB1\x86\xA3\x86\xB5", 6, reason));
  std::unique_ptr<OutputFile> file = utf8.open_append("/LIST.TXT", reason);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->write("\xBF\xDD\xB8\xDE\r\n", 6, reason));  // ｿﾝｸﾞ
  ASSERT_TRUE(file->close(reason));
  utf8.write("\x83\x89", 2);  // ラ
  EXPECT_EQ(volume.err, "検索");
  EXPECT_EQ(volume.out, "┌───┐ ");
  EXPECT_EQ(volume.contents("/LIST.TXT"), "ｿﾝｸﾞ\r\n");
  EXPECT_EQ(volume.console_output, "ラ");
}

// The disk-error prompt goes to the console through the conversion, with
// the key handling of the platform behind it.
TEST(Utf8Platform, ThePromptReachesTheConsoleBehind) {
  test::ScopedFakeVolume scoped;
  test::FakeVolume& volume = scoped.volume;
  Utf8Platform utf8(volume, volume);
  utf8.begin_keys();
  EXPECT_EQ(volume.console_key_waits, 1);
  volume.keys.push_back('r');
  EXPECT_EQ(utf8.read_key(), 'r');
  utf8.end_keys();
  EXPECT_EQ(volume.console_key_waits, 0);
  utf8.delete_line();
  EXPECT_EQ(volume.console_deleted_lines, 1);
  volume.console = true;
  EXPECT_TRUE(utf8.available());
}

using test::example;

// A disk error in the middle of a --utf8 run: the prompt is answered on the
// console, and the run goes on (Retry) or ends at once (Abort) as without
// the option.
TEST(Utf8Output, TheDiskErrorPromptInAConvertedRun) {
  struct Case {
    int key;
    int status;
    bool listed;
  } cases[] = {{'r', 0, true}, {'a', kAbortExitStatus, false}};
  for (const Case& c : cases) {
    test::ScopedFakeVolume scoped;
    test::FakeVolume& volume = scoped.volume;
    volume.add_file("/MUSIC/SAKURA.MID", example("Sakura.mid"));
    volume.add_fault({test::FakeOperation::kRead, "/MUSIC/SAKURA.MID", 11, 1});
    volume.console = true;
    volume.keys = {'x', c.key};
    driver::install_critical_error_prompt();
    const char* args[] = {"kavro", "--utf8", "-F2", "/music/*.*"};
    test::ProcessExit exit = run_to_exit(4, args);
    EXPECT_EQ(exit.status, c.status);
    EXPECT_NE(volume.console_output.find("read fault : A drive ([R]:RETRY, [A]:ABORT, [I]:IGNORE)\r"),
              std::string::npos)
        << volume.console_output;
    EXPECT_EQ(volume.console_key_waits, 0);
    EXPECT_NE(volume.err.find("検索パス     : /MUSIC/\r\n"), std::string::npos) << volume.err;
    EXPECT_EQ(volume.out.find("SAKURA\tMID\t306\tさくら さくら\t") == 0, c.listed) << volume.out;
    EXPECT_EQ(volume.err.find("処理件数") != std::string::npos, c.listed);
  }
}

ErrorAction answer_retry(int, uint16_t) { return ErrorAction::kRetry; }

// The conversion stands in front of the console and the streams alone: the
// file system, which meets the device errors and holds their handler, is the
// one installed before.
TEST(Utf8Output, LeavesTheFileSystemAndItsHandlerAlone) {
  test::ScopedFakeVolume scoped;
  Utf8Output converted(true);
  EXPECT_EQ(&file_system(), &scoped.volume);
  EXPECT_NE(&console(), static_cast<Console*>(&scoped.volume));
  EXPECT_NE(&streams(), static_cast<Streams*>(&scoped.volume));
  file_system().set_critical_error_handler(answer_retry);
  EXPECT_EQ(scoped.volume.critical_error_handler(), answer_retry);
}

TEST(Utf8Platform, TheEndOfTheProcessWritesOutAWaitingLeadByte) {
  test::ScopedFakeVolume scoped;
  Utf8Platform utf8(scoped.volume, scoped.volume);
  std::string reason;
  ASSERT_TRUE(utf8.standard_error().write("A\x81", 2, reason));
  EXPECT_THROW(utf8.exit_process(1), test::ProcessExit);
  EXPECT_EQ(scoped.volume.err, "A\xEF\xBF\xBD");
}

// The run puts the conversion in front of the platform before its first
// byte and takes it away however the run ends.
TEST(Utf8Output, TheRunConvertsFromItsFirstByteAndEndsUnconverted) {
  test::ScopedFakeVolume scoped;
  const char* usage[] = {"kavro", "--utf8", "-H"};
  test::ProcessExit exit = run_to_exit(3, usage);
  EXPECT_EQ(exit.status, 1);
  EXPECT_EQ(&streams(), static_cast<Streams*>(&scoped.volume));
  EXPECT_EQ(&console(), static_cast<Console*>(&scoped.volume));
  EXPECT_FALSE(utf8_output_active());
  const std::string& err = scoped.volume.err;
  EXPECT_EQ(err.rfind("\x1b[2J\x1b[>5hMusic File Database KAVRO version 1.22B", 0), 0u);
  EXPECT_NE(err.find("  -C ･･･････････ 枠を９８罫線で出力\r\n"), std::string::npos);
  EXPECT_NE(err.find("  -S ･･･････････ サブディレクトリを含む\r\n"
                     "  --utf8 ･･･････ UTF-8で出力\r\n"
                     "  -H(?) ････････ ヘルプ\r\n"), std::string::npos);
}

TEST(Utf8Output, OnlyBeforeThePath) {
  struct Case {
    std::vector<const char*> args;
    bool requested;
  } cases[] = {
      {{"kavro", "--utf8", "A.MID"}, true},
      {{"kavro", "-S", "--UTF8", "-C", "A.MID"}, true},
      {{"kavro", "A.MID", "--utf8"}, false},
      {{"kavro", "--utf-8", "A.MID"}, false},
      {{"kavro", "-utf8", "A.MID"}, false},
      {{"kavro"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(driver::utf8_output_requested(static_cast<int>(c.args.size()), const_cast<char**>(c.args.data())),
              c.requested)
        << c.args.size();
  }
}

// The real program, with and without --utf8, over the same files: the
// converted run writes exactly the default run's bytes as an independent
// conversion reads them, and every text is valid UTF-8.
struct Outputs {
  int status = -1;
  std::string out, err, file;
};

Outputs run_kavro(const std::vector<std::string>& args, const std::string& list_file) {
  Outputs o;
  std::string command = test::shell_quote(KAVRO_BIN);
  for (const std::string& a : args) command += " " + test::shell_quote(a);
  std::string ignored;
  test::shell_run("rm -f " + test::shell_quote(list_file), ignored);
  o.status = test::shell_run(command, o.out, o.err);
  test::shell_run("cat " + test::shell_quote(list_file) + " 2>/dev/null", o.file);
  return o;
}

const char kUsageUtf8Line[] = "  --utf8 ･･･････ UTF-8で出力\r\n";

TEST(Utf8Output, EveryTextOfTheProgramReadsAsItsShiftJis) {
  if (!test::reference_available()) GTEST_SKIP() << "the system's iconv has no CP932";
  const std::string music = std::string(KAVRO_FIXTURES_DIR) + "/music";
  test::TempDir temp;
  const std::string list = temp.path() + "/LIST.TXT";
  const std::string all = music + "/*.*";
  const std::vector<std::vector<std::string>> runs = {
      {},
      {"-H"},
      {"-O"},
      {all},
      {"-C", all},
      {"-F2", all},
      {"-F3", "-E", all},
      {"-N", "-F2", all},
      {"-C", "-O" + list, all},
      {"-F3", "-O" + list, all},
      {music + "/*.XYZ"},
      {"-TA=B,C=D,E=F,G=H,I=J,K=L,M=N,O=P,Q=R,S=T,U=V,W=X,Y=Z,A=C,B=D,C=E,D=F", all},
      {temp.path() + "/NOWHERE/*.*"},
  };
  std::string seen;
  for (const auto& args : runs) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    Outputs plain = run_kavro(args, list);
    std::vector<std::string> utf8_args = {"--utf8"};
    utf8_args.insert(utf8_args.end(), args.begin(), args.end());
    Outputs utf8 = run_kavro(utf8_args, list);
    EXPECT_EQ(utf8.status, plain.status) << shown;
    for (const std::string* text : {&utf8.out, &utf8.err, &utf8.file}) EXPECT_TRUE(test::is_utf8(*text)) << shown;
    std::string expected_err = test::reference_utf8(plain.err);
    size_t help = expected_err.find("  -H(?) ");
    if (help != std::string::npos) expected_err.insert(help, kUsageUtf8Line);
    EXPECT_EQ(utf8.err, expected_err) << shown;
    EXPECT_EQ(utf8.out, test::reference_utf8(plain.out)) << shown;
    EXPECT_EQ(utf8.file, test::reference_utf8(plain.file)) << shown;
    seen += utf8.err + utf8.out + utf8.file;
  }
  // What the runs wrote reads as the program's Japanese.
  for (const char* text : {"ラベルはありはせん.\r\n", "検索パス     : ", "対象ファイル : ", "処理件数     : 16\r\n",
                           "総ファイル数 : 18\r\n", "対象ファイルがありませんでした.\r\n", "引数の数が多すぎます.\r\n",
                           "  -Oxxxx ･･･････ 出力ファイル名(無指定で画面出力)\r\n", "    2 = タブ区切り\r\n",
                           "| ミュージシャン２ 1 ", "\t芸達者\t", "\"芸達者の曲 1\",", "│ 【RCP テスト】 seed 1 ",
                           "[1:BAL1_1.SNG]\r\n"}) {
    EXPECT_NE(seen.find(text), std::string::npos) << text;
  }
}

// The whole lines of a text, without their CR LF.
std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last line end";
  return lines;
}

// The -C box of every entry, Japanese titles and archive members among
// them, lines up on a terminal.
TEST(Utf8Output, RuledBoxesLineUpOnATerminal) {
  if (!test::utf8_locale_available()) GTEST_SKIP() << "no C.UTF-8 locale";
  const std::string examples = std::string(KAVRO_SOURCE_DIR) + "/examples/*.*";
  const std::string music = std::string(KAVRO_FIXTURES_DIR) + "/music/*.*";
  test::TempDir temp;
  const std::string list = temp.path() + "/LIST.TXT";
  for (const auto& args : std::vector<std::vector<std::string>>{{"--utf8", "-C", "-S", examples},
                                                                 {"--utf8", "-C", "-N", music},
                                                                 {"--utf8", "-C", "-O" + list, music}}) {
    Outputs run = run_kavro(args, list);
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> lines = crlf_lines(run.out.empty() ? run.file : run.out);
    ASSERT_GE(lines.size(), 20u) << args.back();
    ASSERT_EQ(lines.size() % 10, 0u);
    for (size_t box = 0; box < lines.size(); box += 10) {
      std::vector<std::string> nine(lines.begin() + box, lines.begin() + box + 9);
      EXPECT_EQ(test::ruled_box_fault(nine), "") << args.back() << " entry " << box / 10 + 1;
      EXPECT_EQ(lines[box + 9], "");
    }
  }
}

TEST(Utf8Output, WithoutTheOptionNothingChanges) {
  // The default usage text has no --utf8 line.
  Outputs plain = run_kavro({"-H"}, "/nonexistent");
  EXPECT_EQ(plain.err.find("utf8"), std::string::npos);
  EXPECT_NE(plain.err.find("  -S \xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5 "), std::string::npos);
}

// The streams of a host whose terminals and locale a case sets.
struct TerminalStreams : test::FakeVolume {
  bool output_terminal = false;
  bool utf8_locale = false;
  bool output_is_terminal() override { return output_terminal; }
  bool locale_is_utf8() override { return utf8_locale; }
};

TEST(ChooseUtf8, EachTerminalOfAUtf8LocaleAndTheOptions) {
  struct Case {
    EncodingOption option;
    bool output_terminal, error_terminal, utf8_locale;
    bool output, error, files, console;
  } cases[] = {
      {EncodingOption::kNone, true, true, true, true, true, false, true},
      {EncodingOption::kNone, false, true, true, false, true, false, true},
      {EncodingOption::kNone, true, false, true, true, false, false, true},
      {EncodingOption::kNone, false, false, true, false, false, false, true},
      {EncodingOption::kNone, true, true, false, false, false, false, false},
      {EncodingOption::kUtf8, false, false, false, true, true, true, true},
      {EncodingOption::kSjis, true, true, true, false, false, false, false},
  };
  for (const Case& c : cases) {
    TerminalStreams streams;
    streams.output_terminal = c.output_terminal;
    streams.error_terminal = c.error_terminal;
    streams.utf8_locale = c.utf8_locale;
    Utf8Choice choice = choose_utf8(c.option, streams);
    EXPECT_EQ(choice.output, c.output);
    EXPECT_EQ(choice.error, c.error);
    EXPECT_EQ(choice.files, c.files);
    EXPECT_EQ(choice.console, c.console);
  }
}

// Only the chosen streams convert; the unconverted stream under a converted
// one takes final bytes as they are.
TEST(Utf8Platform, ConvertsOnlyTheChosenStreams) {
  test::ScopedFakeVolume scoped;
  Utf8Platform utf8(scoped.volume, scoped.volume, Utf8Choice{false, true, false, false});
  std::string reason;
  utf8.standard_output().write("\x8B\xC8", 2, reason);
  utf8.standard_error().write("\x8B\xC8", 2, reason);
  utf8.standard_error().unconverted().write("\xE6\x9B\xB2", 3, reason);
  utf8.finish();
  EXPECT_EQ(scoped.volume.out, "\x8B\xC8");
  EXPECT_EQ(scoped.volume.err, "\xE6\x9B\xB2\xE6\x9B\xB2");
}

}  // namespace
}  // namespace kavro::platform
