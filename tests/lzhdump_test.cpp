// lzhdump as its users run it: the built program, its output and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "lha/directory.h"
#include "lha/member_stream.h"
#include "support/crc16.h"
#include "support/lzh_builder.h"
#include "support/lzh_fixtures.h"
#include "support/lzh_members.h"
#include "support/file_platform.h"
#include "support/host_files.h"
#include "support/run_program.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace kavro {
namespace {

using ProgramRun = test::RunResult;

// Runs the program once and waits for its result. lzhdump_many gives the same kind of result for
// whole batches, but carries at most three arguments a job, so the usage test, which passes four,
// comes through here.
ProgramRun lzhdump(const std::vector<std::string>& args) { return test::run_program(LZHDUMP_BIN, args); }

// The stream is a temporary that closes at the end of its statement, so the file is complete
// before the path is returned and lzhdump can be started on it at once. A second call with the
// same name overwrites the first file.
std::string write_temp(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = testing::TempDir() + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Runs lzhdump once for each argument list, eight at a time: the fixture
// tests start a few hundred of them.
std::vector<ProgramRun> lzhdump_many(const std::vector<std::vector<std::string>>& jobs) {
  // Holds the job list and, for each job, three files named after its number: .out, .err and
  // .status.
  test::TempDir dir;
  // Per job, NUL-separated: its number, then three arguments, "-" for none.
  std::string list;
  for (size_t i = 0; i < jobs.size(); ++i) {
    list += std::to_string(i) + '\0';
    // Both arms of the choice become a std::string, so adding '\0' appends a NUL byte. Job 5 with
    // {path, "2"} becomes 5, path, 2, - with a NUL after each. A fourth argument would be dropped,
    // and a real argument "-" could not be told from a missing one.
    for (size_t k = 0; k < 3; ++k) list += (k < jobs[i].size() ? jobs[i][k] : "-") + '\0';
  }
  dir.write("jobs", list);
  // The shell gets the job number as $1 and shifts it away, then drops the "-" fillers from the
  // back: the third first, then the second, so that {path} ends as one argument. Because of the cd
  // the result files land in the temporary folder, and a relative archive path would be looked up
  // there too. The closing echo makes the job itself succeed whatever lzhdump returned.
  const std::string job = "cd " + test::shell_quote(dir.path()) +
                          " && out=$1 && shift"
                          " && if [ \"$3\" = - ]; then set -- \"$1\" \"$2\"; fi"
                          " && if [ \"$2\" = - ]; then set -- \"$1\"; fi"
                          " && " + test::shell_quote(LZHDUMP_BIN) + " \"$@\" >$out.out 2>$out.err; echo $? >$out.status";
  std::string ignored;
  // -n 4 must match the four fields written for each job. The zero expected here is the status of
  // xargs and speaks only for the batch; how each lzhdump ended is read from its .status file.
  EXPECT_EQ(test::shell_run("xargs -0 -P 8 -n 4 sh -c " + test::shell_quote(job) + " sh < " +
                                test::shell_quote(dir.path() + "/jobs"),
                            ignored),
            0);
  std::vector<ProgramRun> runs(jobs.size());
  // Jobs end in any order when eight run side by side; reading the files by number puts the
  // results back in the order of the jobs, which callers rely on when they index both lists alike.
  for (size_t i = 0; i < jobs.size(); ++i) {
    const std::string id = std::to_string(i);
    runs[i].out = dir.read(id + ".out");
    runs[i].err = dir.read(id + ".err");
    std::string status = dir.read(id + ".status");
    // std::stoi throws on empty text, so a job that left no status is given -1, which no check for
    // 0 or 1 accepts.
    runs[i].status = status.empty() ? -1 : std::stoi(status);
  }
  return runs;
}

// A listing line taken apart. The offset is where the member's data starts, counted from the start
// of the file, with any program stub in front included.
struct Line {
  unsigned number = 0;
  std::string method;
  uint32_t packed = 0, unpacked = 0, offset = 0;
  std::string name;
};

// One listing line: number, method, three sizes in fixed columns, name.
constexpr size_t kNameColumn = 45;

// Text behind the last CR LF makes no line; the check after the loop reports it, since start then
// falls short of the output's size.
std::vector<Line> parse_listing(const std::string& out) {
  std::vector<Line> lines;
  size_t start = 0;
  for (size_t end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string text = out.substr(start, end - start);
    Line l;
    // Five characters of a method such as -lh5- and the closing NUL; the %5s below keeps sscanf
    // inside it.
    char method[6] = {};
    EXPECT_EQ(std::sscanf(text.c_str(), "%u %5s %u %u %u", &l.number, method, &l.packed, &l.unpacked, &l.offset), 5)
        << text;
    l.method = method;
    // The name is cut by column, not scanned, because it may hold spaces or end in them. The
    // columns in front take 5 + 1 + 5 characters and three times 1 + 10, then one space: 45.
    l.name = text.size() > kNameColumn ? text.substr(kNameColumn) : "";
    lines.push_back(l);
  }
  EXPECT_EQ(start, out.size()) << "every line ends with CR LF";
  return lines;
}

std::string upper(std::string s) {
  // The cast to unsigned char is needed: toupper is undefined for the negative values that bytes
  // from 0x80 up have where char is signed.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// What the header rules make of the archives that lhasa reads otherwise:
// the lines listed, and the reason given for stopping.
struct Unusual {
  const char* file;
  size_t lines;
  const char* reason;
};
// In each row the damaged header is the one right after the lines listed: 0 lines go with header
// 1, 1 line with header 2.
constexpr Unusual kUnusual[] = {
    {"os2_208_h3_lh5.lzh", 0, "member header 1 is damaged, or the archive has no end mark"},
    {"larc333_initial.lzs", 1, "member header 2 is damaged, or the archive has no end mark"},
    {"generated_lzs.lzs", 1, "member header 2 is damaged, or the archive has no end mark"},
    {"regression_truncated.lzh", 1, "member header 2 is damaged, or the archive has no end mark"},
};
// Names that lhasa's "after the last /" does not give.
constexpr std::pair<const char*, const char*> kNames[] = {
    {"regression_badterm.lzh", "TMP/ ]2;MALICIOUS  "},  // control bytes written as spaces
};

// Checks against two references: lhasa for method, sizes and name, and the header walk of the test
// support for the data offset.
TEST(Lzhdump, ListingAgreesWithAnIndependentReader) {
  if (test::fixtures_dir().empty()) GTEST_SKIP() << "fixtures folder absent";
  if (!test::have_program("lhasa")) GTEST_SKIP() << "lhasa not installed";
  const std::vector<std::string> archives = test::fixture_archives();
  std::vector<std::vector<std::string>> jobs;
  for (const std::string& path : archives) jobs.push_back({path});
  const std::vector<ProgramRun> runs = lzhdump_many(jobs);
  for (size_t a = 0; a < archives.size(); ++a) {
    const std::string& path = archives[a];
    const std::string file = test::base_name(path);
    SCOPED_TRACE(file);
    std::vector<test::ListedMember> listed;
    ASSERT_TRUE(test::lhasa_list(path, listed));
    const Unusual* unusual = test::row_for_file(kUnusual, file);

    const ProgramRun& run = runs[a];
    std::vector<Line> lines = parse_listing(run.out);
    // For these files the line count comes from the table and not from lhasa, but the lines that
    // were listed still go through the comparison below.
    if (unusual) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(lines.size(), unusual->lines);
      EXPECT_EQ(run.err, "lzhdump: " + path + ": " + unusual->reason + "\r\n");
    } else {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      // Must stop the test, not just note a failure: the loop below indexes lhasa's list by the
      // line's position.
      ASSERT_EQ(lines.size(), listed.size());
    }
    // Data offsets as a header walk of the decoder tests finds them.
    std::vector<test::FixtureMember> walked = test::list_members(test::read_host_file(path));
    for (size_t i = 0; i < lines.size(); ++i) {
      const Line& l = lines[i];
      EXPECT_EQ(l.number, i + 1);
      EXPECT_EQ(l.method, listed[i].method);
      EXPECT_EQ(l.packed, listed[i].packed_size);
      EXPECT_EQ(l.unpacked, listed[i].unpacked_size);
      // lzhdump lists names in capitals, so lhasa's are raised before comparing; a row in kNames
      // then replaces the result outright.
      std::string name = upper(listed[i].name);
      for (const auto& [f, n] : kNames)
        if (file == f) name = n;
      EXPECT_EQ(l.name, name);
      ASSERT_LT(i, walked.size());
      EXPECT_EQ(l.offset, walked[i].data_offset);
    }
  }
}

// Needs no lhasa, so this name is checked even where the comparison above is skipped. The two
// spaces before the CR LF belong to the name.
TEST(Lzhdump, ControlBytesOfANameAreWrittenAsSpaces) {
  if (test::fixtures_dir().empty()) GTEST_SKIP() << "fixtures folder absent";
  ProgramRun run = lzhdump({test::fixtures_dir() + "/lzh/real/regression_badterm.lzh"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "    1 -lh1-          0          0         69 TMP/ ]2;MALICIOUS  \r\n");
}

// Every stored member, whole and from an offset; one member of every other
// archive, whose decoding the member stream tests cover in full.
TEST(Lzhdump, WritesTheMembersBytesExactly) {
  if (test::fixtures_dir().empty()) GTEST_SKIP() << "fixtures folder absent";
  test::FilePlatform platform;
  platform.allow_host_files(true);
  // An offset of 0 marks a run that writes the whole member. Size, CRC and bytes describe the
  // whole member and are not compared for a run from an offset.
  struct Expected {
    std::string what;
    std::string bytes;  // empty: check the CRC only
    uint32_t size;
    uint16_t crc;
    uint32_t offset;
  };
  std::vector<std::vector<std::string>> jobs;
  std::vector<Expected> expected;
  int stored = 0;
  for (const std::string& path : test::fixture_archives()) {
    if (path.find("regression_truncated") != std::string::npos) continue;  // damaged
    const bool made = path.find("/lzh/made/") != std::string::npos;
    lha::ArchiveDirectory directory;
    // An archive that does not open is passed over silently; the count of stored members after the
    // loop keeps too many from vanishing that way.
    if (lha::archive_open(path, directory) != lha::kArchiveOk) continue;
    lha::archive_read_directory(directory);
    std::vector<test::FixtureMember> walked = test::list_members(test::read_host_file(path));
    bool decoded_done = false;
    for (uint32_t n = 1; n <= directory.member_count; ++n) {
      const lha::ArchiveMember& m = *lha::find_member(directory, n);
      const int method = lha::find_method(m.method);
      const bool is_stored = method == 0 || method == 8;
      // decoded_done starts anew for each archive, so one compressed member is taken from each,
      // while stored members are all taken.
      if (method == lha::kUnknownMethod || (!is_stored && decoded_done)) continue;
      decoded_done |= !is_stored;
      // The CRC comes from the separate header walk, whose list counts from 0 while members count
      // from 1. Both walks must meet the same members in the same order.
      Expected e{test::base_name(path) + " " + std::to_string(n), "", m.unpacked_size, walked[n - 1].crc, 0};
      // The made archives hold the files of the music folder, so their output can be compared byte
      // for byte; the others have only size and CRC to go by.
      if (made) {
        std::vector<uint8_t> bytes = test::read_host_file(test::fixtures_dir() + "/music/" + m.name);
        e.bytes.assign(bytes.begin(), bytes.end());
      }
      jobs.push_back({path, std::to_string(n)});
      // Stores a copy, so e can be altered below for the run from an offset. Each push to jobs
      // needs its partner here, as results are matched by index.
      expected.push_back(e);
      if (!is_stored) continue;
      ++stored;
      // The added 1 keeps the offset from being 0, which would mean a whole member. A member of 6
      // bytes is read from 3; one of 1 byte from 1, its end, which gives no output.
      e.offset = m.unpacked_size / 3 + 1;
      e.what += " from " + std::to_string(e.offset);
      jobs.push_back({path, std::to_string(n), std::to_string(e.offset)});
      expected.push_back(e);
    }
    lha::archive_close(directory);
  }
  // At least 116 stored members, each counted once although it gives two jobs.
  EXPECT_GE(stored, 2 * 3 * 18 + 8);

  std::vector<ProgramRun> runs = lzhdump_many(jobs);
  std::string whole;  // the last whole member: a run from an offset follows it
  for (size_t i = 0; i < runs.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.what);
    EXPECT_EQ(runs[i].status, 0) << runs[i].err;
    EXPECT_EQ(runs[i].err, "");
    if (e.offset == 0) {
      whole = runs[i].out;
      EXPECT_EQ(whole.size(), e.size);
      EXPECT_EQ(test::crc16_arc(reinterpret_cast<const uint8_t*>(whole.data()), whole.size()), e.crc);
      if (!e.bytes.empty()) {
        EXPECT_EQ(whole, e.bytes);
      }
    } else {
      // substr throws when its start lies behind the end. The clamp matters when the whole run
      // before it failed and left a short output: the test goes on after an EXPECT.
      EXPECT_EQ(runs[i].out, whole.substr(std::min<size_t>(e.offset, whole.size())));
    }
  }
}

TEST(Lzhdump, ErrorsAndUsage) {
  if (test::fixtures_dir().empty()) GTEST_SKIP() << "fixtures folder absent";
  const std::string made = test::fixtures_dir() + "/lzh/made/";
  const std::string lh0 = made + "M_LH0_H1.LZH";
  test::LzhHeader cut;
  cut.name = "CUT.MID";
  cut.data = test::pattern_bytes(100);
  cut.unpacked_size = 5000;
  std::vector<uint8_t> short_data = test::make_archive({cut});
  // Takes off the end mark. The file thus has two faults: listing it stops at header 2, and its
  // member holds 100 bytes where the header promises 5000.
  short_data.pop_back();
  const std::string short_path = write_temp("lzhdump_short.lzh", short_data);
  test::LzhHeader folder;
  folder.name = "SONGS";
  folder.method = "-lhd-";
  const std::string folder_path = write_temp("lzhdump_folder.lzh", test::make_archive({folder}));

  const std::string usage =
      "usage: lzhdump ARCHIVE             list the members of an LHA archive\r\n"
      "       lzhdump ARCHIVE N [OFFSET]  write the bytes of member N (from 1),\r\n"
      "                                   from OFFSET on when given\r\n";
  // Numbers are digits only, so "-1", "+5" and an empty argument give the usage text, as does
  // 4294967296, one more than 32 bits hold. Member 18 has 6 bytes: offset 6 is its end and
  // succeeds with no output, 7 is refused. Offset 4000 of the cut member lies within its stated
  // size but behind its data, hence the other message.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // exact, or "" with `err_start`
    std::string out;
  } cases[] = {
      {{}, 1, usage, ""},
      {{lh0, "1", "0", "extra"}, 1, usage, ""},
      {{lh0, "x"}, 1, usage, ""},
      {{lh0, "-1"}, 1, usage, ""},
      {{lh0, ""}, 1, usage, ""},
      {{lh0, "1", "+5"}, 1, usage, ""},
      {{lh0, "1", "4294967296"}, 1, usage, ""},
      {{lh0, "0"}, 1, "lzhdump: " + lh0 + ": no member 0 (the archive holds 18)\r\n", ""},
      {{lh0, "19"}, 1, "lzhdump: " + lh0 + ": no member 19 (the archive holds 18)\r\n", ""},
      {{folder_path, "1"}, 1, "lzhdump: " + folder_path + ": member 1 (SONGS): the method -lhd- is not decoded\r\n", ""},
      {{lh0, "18", "7"}, 1, "lzhdump: " + lh0 + ": offset 7 lies beyond the member's 6 bytes\r\n", ""},
      {{lh0, "18", "6"}, 0, "", ""},
      {{lh0, "18", "3"}, 0, "", std::string("d\0\0", 3)},  // TINY1.MID is "MThd" and two zeros
      {{short_path, "1", "4000"}, 1, "lzhdump: " + short_path + ": the member's data ended before offset 4000\r\n",
       ""},
      {{short_path}, 1, "lzhdump: " + short_path + ": member header 2 is damaged, or the archive has no end mark\r\n",
       "    1 -lh0-        100       5000         31 CUT.MID\r\n"},
  };
  for (const auto& c : cases) {
    std::string args;
    // The brackets make an empty argument visible in a failure's trace.
    for (const std::string& a : c.args) args += " [" + a + "]";
    SCOPED_TRACE(args);
    ProgramRun run = lzhdump(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, c.out);
  }

  ProgramRun missing = lzhdump({made + "NO_SUCH.LZH"});
  EXPECT_EQ(missing.status, 1);
  // Only the start is compared, since the system's own reason follows it: rfind from position 0
  // gives 0 just when the text begins so.
  EXPECT_EQ(missing.err.rfind("lzhdump: " + made + "NO_SUCH.LZH: cannot be opened: ", 0), 0u) << missing.err;
  EXPECT_EQ(missing.out, "");
}

// A real self-extracting archive whose first header lies at byte 22,961:
// listed, and its member written exactly (the CRC its header carries).
TEST(LzhdumpBeyond, ALongerStubIsFound) {
  // The listed offset, 22993, is that of the data, 32 bytes of header after 22,961. It also shows
  // that offsets count from the start of the program file, not of the archive inside.
  if (test::fixtures_dir().empty()) GTEST_SKIP() << "fixtures folder absent";
  const std::string sfx = test::fixtures_dir() + "/lzh/beyond/lh222_sfx.exe";
  ProgramRun list = lzhdump({sfx});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "    1 -lh0-       6829       6829      22993 GPL-2.GZ\r\n");
  ProgramRun member = lzhdump({sfx, "1"});
  EXPECT_EQ(member.status, 0) << member.err;
  ASSERT_EQ(member.out.size(), 6829u);
  EXPECT_EQ(test::crc16_arc(reinterpret_cast<const uint8_t*>(member.out.data()), member.out.size()), 0xB6D5);
}

}  // namespace
}  // namespace kavro

namespace kavro {
namespace {

// -lh6- and -lh7-, with lhasa as the oracle: every member written exactly as
// `lhasa -pq` writes it.
TEST(Lzhdump, Lh6AndLh7MembersAreWhatLhasaWrites) {
  if (test::fixtures_dir().empty()) GTEST_SKIP() << "fixtures folder absent";
  if (!test::have_program("lhasa")) GTEST_SKIP() << "lhasa not installed";
  for (const char* name : {"M_LH6_H1.LZH", "M_LH7_H2.LZH"}) {
    const std::string path = test::fixtures_dir() + "/lzh/made/" + name;
    SCOPED_TRACE(name);
    const auto members = test::list_members(test::read_host_file(path));
    // Without a lower bound a walk that found nothing would let the loop pass without a single
    // comparison.
    ASSERT_GE(members.size(), 16u);
    int decoded = 0;
    for (size_t n = 1; n <= members.size(); ++n) {
      SCOPED_TRACE(members[n - 1].name);
      test::RunResult ours = test::run_program(LZHDUMP_BIN, {path, std::to_string(n)});
      // lhasa picks the member by name and lzhdump by number, so the comparison depends on each
      // name occurring once in the archive.
      test::RunResult oracle = test::run_program("/usr/bin/lhasa", {"-pq", path, members[n - 1].name});
      ASSERT_EQ(ours.status, 0) << ours.err;
      ASSERT_EQ(oracle.status, 0);
      EXPECT_EQ(ours.out, oracle.out);
      EXPECT_EQ(ours.out.size(), members[n - 1].unpacked_size);
      decoded += members[n - 1].method != "-lh0-";
    }
    // An archiver stores a member that does not shrink as -lh0-. Those pass without any decoding,
    // so at least 14 others are required for the test to say something about the two methods.
    EXPECT_GE(decoded, 14);
  }
}

}  // namespace
}  // namespace kavro
