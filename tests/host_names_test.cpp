// Japanese host file names on the POSIX host: a UTF-8 name that CP932 can
// write is presented in Shift_JIS (upper-cased the Japanese DOS way), the
// file is still opened under its host name, and a path argument in UTF-8
// finds the same entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/host_files.h"
#include "support/run_program.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace kavro::platform {
namespace {

const std::string kKyoku = "\x8B\xC8";               // 曲
const std::string kSongKana = "\xBF\xDD\xB8\xDE";     // ｿﾝｸﾞ
const std::string kKyokushuu = "\x8B\xC8\x8F\x57";    // 曲集
const std::string kDi = "\x83\x61";                   // ヂ: second byte 61h

std::vector<DirEntry> search(const std::string& pattern) { return test::host_search(pattern); }

std::string read_all(const std::string& path) { return test::host_read_all(path); }

class HostNames : public ::testing::Test {
 protected:
  void SetUp() override {
    temp.write("曲.mid", "midi bytes");
    temp.write("ｿﾝｸﾞ.RCP", "rcp bytes");
    temp.write("曲集/ヂa.mid", "inner");
    temp.write("café.mid", "latin");
  }
  std::string root() const { return temp.path() + "/"; }
  test::TempDir temp;
};

TEST_F(HostNames, PresentedInShiftJisAndOpenedUnderTheHostName) {
  std::vector<DirEntry> found = search(root() + "*.*");
  std::vector<std::string> names;
  for (const DirEntry& e : found) names.push_back(e.name);
  // Sorted by the presented bytes: CAF, 曲 (8B C8), 曲集, ｿ (BF).
  // é, which CP932 lacks, is carried as a mark (7Fh and its UTF-8 bytes).
  EXPECT_EQ(names,
            (std::vector<std::string>{"CAF\x7F\xC3\xA9.MID", kKyoku + ".MID", kKyokushuu, kSongKana + ".RCP"}));
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[1].host_path, "曲.mid");
  EXPECT_EQ(found[2].attribute, kAttrDirectory);
  // The walk builds paths from presented names; they open the host files.
  EXPECT_EQ(read_all(root() + kKyoku + ".MID"), "midi bytes");
  EXPECT_EQ(read_all(root() + kSongKana + ".RCP"), "rcp bytes");
  EXPECT_EQ(read_all(root() + kKyokushuu + "/" + kDi + "A.MID"), "inner");
  EXPECT_EQ(read_all(root() + "CAF\xC3\xA9.MID"), "latin");
  EXPECT_EQ(read_all(root() + "CAF\x7F\xC3\xA9.MID"), "latin");
}

TEST_F(HostNames, PatternsCompareSecondBytesExactly) {
  auto count = [&](const std::string& pattern) { return search(root() + kKyokushuu + "/" + pattern).size(); };
  EXPECT_EQ(count(kDi + "*.*"), 1u);
  EXPECT_EQ(count("\x83\x41*.*"), 0u);  // ア has the same first byte and 41h
  EXPECT_EQ(count("?\x61" "A.MID"), 1u);
}

using test::example;

// The whole program over a folder holding 曲.mid and ｿﾝｸﾞ.RCP: names in
// Shift_JIS by default, in UTF-8 with --utf8, and both files read (their
// titles are in the listing).
TEST(HostNamesRun, ListedInShiftJisByDefaultAndInUtf8WithTheOption) {
  test::TempDir temp;
  temp.write("曲.mid", example("Sakura.mid"));
  temp.write("ｿﾝｸﾞ.RCP", example("Furusato.rcp"));
  const std::string kavro = test::shell_quote(KAVRO_BIN);
  const std::string all = test::shell_quote(temp.path() + "/*.*");
  std::string out, err;
  ASSERT_EQ(test::shell_run(kavro + " -F2 " + all, out, err), 0);
  EXPECT_NE(err.find("[1:" + kKyoku + ".MID]\r\n[2:" + kSongKana + ".RCP]\r\n"), std::string::npos) << err;
  // さくら さくら and 故郷（ふるさと）, as the files hold them.
  EXPECT_EQ(out.find(kKyoku + "\tMID\t306\t\x82\xB3\x82\xAD\x82\xE7 "), 0u) << out;
  EXPECT_NE(out.find("\r\n" + kSongKana + "\tRCP\t496\t\x8C\xCC\x8B\xBD"), std::string::npos) << out;

  ASSERT_EQ(test::shell_run(kavro + " --utf8 -F2 " + all, out, err), 0);
  EXPECT_NE(err.find("[1:曲.MID]\r\n[2:ｿﾝｸﾞ.RCP]\r\n"), std::string::npos) << err;
  EXPECT_EQ(out.find("曲\tMID\t306\tさくら さくら\t"), 0u) << out;
  EXPECT_NE(out.find("\r\nｿﾝｸﾞ\tRCP\t496\t故郷（ふるさと）"), std::string::npos) << out;
}

// A path argument typed in UTF-8 finds its folder, and the search lines
// show it as the user typed it.
TEST_F(HostNames, APathArgumentInUtf8) {
  std::string out, err;
  std::string inner = test::shell_quote(root() + "曲集/*.mid");
  ASSERT_EQ(test::shell_run(test::shell_quote(KAVRO_BIN) + " --utf8 " + inner, out, err), 0);
  EXPECT_NE(err.find("曲集/\r\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[1:ヂA.MID]\r\n"), std::string::npos) << err;
  ASSERT_EQ(test::shell_run(test::shell_quote(KAVRO_BIN) + " " + inner, out, err), 0);
  EXPECT_NE(err.find(kKyokushuu + "/\r\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace kavro::platform
