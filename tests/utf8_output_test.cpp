#include "platform/utf8_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/run.h"
#include "support/fake_volume.h"
#include "support/reference_utf8.h"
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
  Utf8Platform utf8(volume);
  std::string reason;
  ASSERT_TRUE(utf8.standard_error().write("\x8C\x9F\x8D\xF5", 4, reason));  // 検索
  ASSERT_TRUE(utf8.standard_output().write("\x86\xB1\x86\xA3\x86\xB5", 6, reason));
  std::unique_ptr<OutputFile> file = utf8.open_append("/LIST.TXT", reason);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->write("\xBF\xDD\xB8\xDE\r\n", 6, reason));  // ｿﾝｸﾞ
  ASSERT_TRUE(file->close(reason));
  utf8.console_write("\x83\x89", 2);  // ラ
  EXPECT_EQ(volume.err, "検索");
  EXPECT_EQ(volume.out, "┌───┐ ");
  EXPECT_EQ(volume.contents("/LIST.TXT"), "ｿﾝｸﾞ\r\n");
  EXPECT_EQ(volume.console_output, "ラ");
}

ErrorAction answer_retry(int, uint16_t) { return ErrorAction::kRetry; }

TEST(Utf8Platform, HandsTheCriticalErrorHandlerToThePlatformBehind) {
  test::ScopedFakeVolume scoped;
  Utf8Platform utf8(scoped.volume);
  utf8.set_critical_error_handler(answer_retry);
  EXPECT_EQ(scoped.volume.critical_error_handler(), answer_retry);
  EXPECT_EQ(utf8.critical_error_handler(), answer_retry);
}

TEST(Utf8Platform, TheEndOfTheProcessWritesOutAWaitingLeadByte) {
  test::ScopedFakeVolume scoped;
  Utf8Platform utf8(scoped.volume);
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
  EXPECT_EQ(&current(), &scoped.volume);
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
  }
}

TEST(Utf8Output, WithoutTheOptionNothingChanges) {
  // The default usage text is the PC-98 program's, without the --utf8 line.
  Outputs plain = run_kavro({"-H"}, "/nonexistent");
  EXPECT_EQ(plain.err.find("utf8"), std::string::npos);
  EXPECT_NE(plain.err.find("  -S \xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5 "), std::string::npos);
}

}  // namespace
}  // namespace kavro::platform
