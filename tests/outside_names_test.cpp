// Names outside Shift_JIS, on the host and inside containers: a character
// CP932 lacks keeps itself in the UTF-8 output and is "?" in Shift_JIS; a
// ZIP name without the UTF-8 flag is UTF-8 when it reads as UTF-8 beyond
// ASCII, CP932 otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/midi_file.h"
#include "support/run_program.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"
#include "support/tool_folder.h"

namespace kavro {
namespace {

// The name and extension fields of each tab line, with the location, sorted.
std::vector<std::string> names_at(const std::string& out) {
  std::vector<std::string> names;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find('\t');
    size_t second = line.find('\t', first + 1);
    size_t location = line.rfind('\t');
    if (second == std::string::npos) continue;
    names.push_back(line.substr(0, second) + "\t" + line.substr(location + 1));
  }
  std::sort(names.begin(), names.end());
  return names;
}

class OutsideNames : public test::ToolFolder {
 protected:
  void SetUp() override {
    for (const char* tool : {"zip", "tar"}) {
      if (!test::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    const std::string song = test::midi_with_title("Song");
    // Upper-case extensions, so that the names inside the containers are
    // listed whatever the rule for their case.
    for (const char* name : {"曲データ.MID", "CAFé.MID", "🎵.MID"}) dir_.write(std::string("in/") + name, song);
    dir_.write("cp/\x8B\xC8\x83\x66\x81\x5B\x83\x5E.MID", song);  // 曲データ in CP932, no UTF-8
    run("mkdir -p host && cd in && zip -q ../host/LINUX.ZIP *.MID && tar cf ../host/NAMES.TAR *.MID");
    run("cd cp && LC_ALL=C zip -q ../host/CP932.ZIP *.MID");
  }

};

TEST_F(OutsideNames, HostNamesKeepTheirCharactersInUtf8AndShowQuestionMarksInShiftJis) {
  test::RunResult utf8 = kavro_with({"--utf8", "-F2", "in/*.*"});
  ASSERT_EQ(utf8.status, 0) << utf8.err;
  EXPECT_EQ(names_at(utf8.out), (std::vector<std::string>{"CAFé\tMID\tIN/", "曲データ\tMID\tIN/", "🎵\tMID\tIN/"}));
  EXPECT_NE(utf8.err.find("CAFé.MID]"), std::string::npos) << utf8.err;

  test::RunResult sjis = kavro_with({"-F2", "in/*.*"});
  ASSERT_EQ(sjis.status, 0) << sjis.err;
  // 曲データ in Shift_JIS; é and 🎵 one "?" each.
  EXPECT_EQ(names_at(sjis.out), (std::vector<std::string>{"?\tMID\tIN/", "CAF?\tMID\tIN/",
                                                           "\x8B\xC8\x83\x66\x81\x5B\x83\x5E\tMID\tIN/"}));
  EXPECT_NE(sjis.err.find("CAF?.MID]"), std::string::npos);
  EXPECT_EQ(sjis.err.find('\x7F'), std::string::npos);
  EXPECT_EQ(sjis.out.find('\x7F'), std::string::npos);

  // The box listing pads a mark as the one column its "?" takes.
  test::RunResult box = kavro_with({"--utf8", "in/CAF*.*"});
  ASSERT_EQ(box.status, 0) << box.err;
  test::RunResult box_sjis = kavro_with({"in/CAF*.*"});
  ASSERT_EQ(box_sjis.status, 0) << box_sjis.err;
  std::string line = box.out.substr(box.out.find("CAF"));
  std::string line_sjis = box_sjis.out.substr(box_sjis.out.find("CAF"));
  EXPECT_EQ(line.substr(0, line.find('\n')), "CAFé" + line_sjis.substr(4, line_sjis.find('\n') - 4));
}

TEST_F(OutsideNames, ContainerNamesFollowTheSameRule) {
  test::RunResult utf8 = kavro_with({"--utf8", "-F2", "host/*.*"});
  ASSERT_EQ(utf8.status, 0) << utf8.err;
  std::vector<std::string> expected;
  for (const char* container : {"LINUX.ZIP", "NAMES.TAR"}) {
    for (const char* name : {"CAFé\tMID", "曲データ\tMID", "🎵\tMID"}) {
      expected.push_back(std::string(name) + "\tHOST/" + container);
    }
  }
  // The CP932 name that is no UTF-8 stays CP932.
  expected.push_back("曲データ\tMID\tHOST/CP932.ZIP");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_at(utf8.out), expected) << utf8.out;
}

}  // namespace
}  // namespace kavro
