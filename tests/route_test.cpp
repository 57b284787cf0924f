// The one route of every file (src/catalogue/): the order in which a file is
// told, the naming rule of container entries, notes about a container
// itself, the chain of a listing entry, a failed probe read, and the budget
// of decoded bytes of a host file.
#include "catalogue/catalogue_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/kinds.h"
#include "run/run_state.h"
#include "support/fake_container.h"
#include "support/fake_volume.h"
#include "support/host_files.h"
#include "support/music_files.h"
#include "support/run_program.h"
#include "support/run_state.h"
#include "support/saved_run_state.h"
#include "support/shell_run.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

namespace kavro::catalogue {
namespace {

using namespace std::string_literals;
using test::FakeEntry;
namespace fs = std::filesystem;

const std::string kMidi = "MThd\0\0\0\x06\0\x01\0\x01\x01\xE0MTrk\0\0\0\x07\0\xFF\x03\x03" "ABC"s;

FakeEntry song(const std::string& name) {
  FakeEntry e;
  e.name = name;
  e.data = kMidi;
  return e;
}

FakeEntry nested(const std::string& name, const std::vector<FakeEntry>& entries) {
  FakeEntry e;
  e.name = name;
  e.data = test::fake_container(entries);
  return e;
}

std::string line(const std::string& base, const std::string& location) {
  return base + "\tMID\t" + std::to_string(kMidi.size()) + "\tABC\tStanderd Midi File\tFormat 1\t(no label)\t" +
         location + "\r\n";
}

// What the sink saw of each entry: name, host file and the chain.
std::vector<std::string> sunk;
int record_entry(const listing::CatalogueEntry& entry) {
  std::string text = std::string(entry.name) + " in " + std::string(entry.host_file) + ":";
  for (const listing::ChainLink& link : entry.chain)
    text += " " + link.name + "(" + link.kind + " " + std::to_string(link.volume) + "/" +
            std::to_string(link.partition) + ")";
  sunk.push_back(text);
  return 0;
}

const container::Kind kKinds[] = {test::kFakeKind};

class RouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_run_state();
    run::some_unreadable = false;
    set_container_kinds(kKinds);
  }
  void TearDown() override {
    set_container_kinds({});
    set_entry_sink(nullptr);
    set_budget_floor(0);
    run::some_unreadable = false;
    test::reset_run_state();
  }
  // Standard error of the run, as UTF-8; the listing lands in out().
  std::string walk(const std::string& pattern) {
    EXPECT_EQ(test::parse_arguments({"-F2", pattern}), 0);
    fake_.volume.err.clear();
    fake_.volume.out.clear();
    scan_status_ = test::run_in_process({"-F2", pattern});
    // From the first progress line to the end of the counts.
    std::string err = test::sjis_to_utf8(fake_.volume.err);
    const size_t from = err.find("\r\n[1:");
    const size_t to = err.rfind("\x1b[>5l");
    return from == std::string::npos || to == std::string::npos ? err : err.substr(from + 2, to - from - 2);
  }
  const std::string& out() const { return fake_.volume.out; }
  void add(const std::string& path, const std::string& bytes) { fake_.volume.add_file(path, bytes); }

  test::SavedRunState saved_;
  test::ScopedFakeVolume fake_;
  int scan_status_ = 0;
};

// A note about the container itself, or about one volume of several: one
// note naming it, no progress line, no count.
TEST_F(RouteTest, ANoteAboutTheContainerNamesItAndIsNoFile) {
  FakeEntry volume;
  volume.folder = ":2:/";
  volume.note = container::EntryNote::kPassedOver;
  volume.reason = "holds no DOS file system";
  volume.about_container = true;
  FakeEntry whole = volume;
  whole.folder = "";
  whole.reason = "no volume";
  add("/DL/PACK.FAK", test::fake_container({song("A.MID"), volume, song("B.MID"), whole}));
  EXPECT_EQ(walk("/dl/*.*"),
            "[1:PACK.FAK]\r\n[2:A.MID]\r\n読み飛ばします : /DL/PACK.FAK:2: (holds no DOS file system)\r\n"
            "[3:B.MID]\r\n読み飛ばします : /DL/PACK.FAK (no volume)\r\n処理件数     : 2\r\n総ファイル数 : 3\r\n");
  EXPECT_EQ(out(), line("A", "/DL/PACK.FAK") + line("B", "/DL/PACK.FAK"));
  EXPECT_EQ(scan_status_, 0);
}

// Every listing entry carries the containers from its host file inward, the
// volume and partition of each where its image has several, and the host
// file as the walk names it.
TEST_F(RouteTest, EveryEntryCarriesItsChainAndHostFile) {
  FakeEntry disk = nested("DISK.FAK", {song("A.MID")});
  disk.volume = 2;
  disk.partition = 1;
  add("/DL/PACK.FAK", test::fake_container({disk, song("B.MID")}));
  add("/DL/C.MID", kMidi);
  sunk.clear();
  set_entry_sink(record_entry);
  walk("/dl/*.*");
  EXPECT_EQ(sunk, (std::vector<std::string>{"A.MID in /DL/PACK.FAK: PACK.FAK(FAKE 0/0) DISK.FAK(FAKE 2/1)",
                                            "B.MID in /DL/PACK.FAK: PACK.FAK(FAKE 0/0)", "C.MID in /DL/C.MID:"}));
}

// Names stored in lower or mixed case are presented as host names are, to
// the format rows and in the listing.
TEST_F(RouteTest, EntryNamesTakeTheHostNamingRule) {
  add("/DL/PACK.FAK", test::fake_container({song("song7.mid"), song("Mixed.Mid"), song("\x8B\xC8\x61.mid")}));
  EXPECT_EQ(walk("/dl/*.*"), "[1:PACK.FAK]\r\n[2:SONG7.MID]\r\n[3:MIXED.MID]\r\n[4:曲A.MID]\r\n"
                             "処理件数     : 3\r\n総ファイル数 : 4\r\n");
  EXPECT_EQ(out(), line("SONG7", "/DL/PACK.FAK") + line("MIXED", "/DL/PACK.FAK") +
                       line("\x8B\xC8\x41", "/DL/PACK.FAK"));
}

// A kind whose probe reads the file's last bytes, as a footer probe does.
bool probe_tail(platform::File& file) {
  uint8_t byte = 0;
  return file.size() > 0 && file.seek(file.size() - 1) && file.read(&byte, 1) == 1 && byte == 0xEE;
}
const container::Kind kTailKind = {"TAIL", probe_tail, test::kFakeKind.open};
const container::Kind kTailThenAfterRows[] = {kTailKind, {"FAKE", test::kFakeKind.probe, test::kFakeKind.open}};

// A probe whose read fails is no verdict: the kinds after it are tried, what
// can be read is listed, and the failure is noted once. (A file that the
// format rows could not read is probed no further: each probe would meet
// the fault, and its prompt, again.)
TEST_F(RouteTest, AFailedProbeReadLetsTheOtherKindsTry) {
  set_container_kinds(kTailThenAfterRows);
  const std::string bytes = test::fake_container({song("A.MID")}) + std::string(64, '\0');
  add("/DL/DISK.IMG", bytes);
  test::FakeFault fault{test::FakeOperation::kRead, "/DL/DISK.IMG", 11, 100};
  fault.offset = bytes.size() - 1;
  fake_.volume.add_fault(fault);
  const std::string err = walk("/dl/*.*");
  EXPECT_EQ(out(), line("A", "/DL/DISK.IMG"));
  EXPECT_NE(err.find("ファイルを開けません : /DL/DISK.IMG ("), std::string::npos) << err;
  EXPECT_EQ(scan_status_, run::kUnreadableExitStatus);
}

// Archives made at test time by Debian's archivers.
class RouteEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(fs::path(KAVRO_FIXTURES_DIR) / "music")) GTEST_SKIP() << "fixtures folder absent";
    if (!test::have_program("zip")) GTEST_SKIP() << "zip is not installed";
  }
  void run(const std::string& command) {
    std::string out, err;
    ASSERT_EQ(test::shell_run("cd " + test::shell_quote(dir_.path()) + " && " + command, out, err), 0)
        << command << ": " << err;
  }
  test::RunResult kavro(const std::string& pattern) {
    test::RunOptions options;
    options.directory = dir_.path();
    options.time_limit_seconds = 120;
    return test::run_program(KAVRO_BIN, {"-F2", pattern}, options);
  }
  std::string fixture(const std::string& name) const {
    return test::read_host_text(std::string(KAVRO_FIXTURES_DIR) + "/" + name);
  }
  test::TempDir dir_;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l.substr(0, l.find('\t', l.find('\t') + 1)));
  return lines;
}

// A ZIP made by zip on Linux keeps the names' case: each is listed.
TEST_F(RouteEndToEnd, AZipOfLowerAndMixedCaseNamesListsThemAll) {
  dir_.write("songs/song7.mid", fixture("music/SONG1.MID"));
  dir_.write("songs/Song7.rcp", test::rcp2("Seven"));
  dir_.write("songs/BAL1_7.SNG", fixture("music/BAL1_1.SNG"));
  run("cd songs && zip -q ../SONGS.ZIP song7.mid Song7.rcp BAL1_7.SNG");
  const test::RunResult listed = kavro("SONGS.ZIP");
  EXPECT_EQ(listed.status, 0) << test::sjis_to_utf8(listed.err);
  EXPECT_EQ(lines_of(listed.out), (std::vector<std::string>{"SONG7\tMID", "SONG7\tRCP", "BAL1_7\tSNG"}))
      << listed.out;
}

// A ZIP that stores an LZH as it is, before a song: the ZIP's signature
// comes before the LHA stub scan, which would find the stored archive.
TEST_F(RouteEndToEnd, AZipHoldingAStoredLzhIsTheZip) {
  const std::string lzh = std::string(KAVRO_FIXTURES_DIR) + "/lzh/made/M_LH5_H1.LZH";
  if (!fs::exists(lzh)) GTEST_SKIP() << "no " << lzh;
  dir_.write("in/PACK.LZH", test::read_host_text(lzh));
  dir_.write("in/ZZ.RCP", test::rcp2("Last"));
  run("cd in && zip -q -0 ../PACK.ZIP PACK.LZH ZZ.RCP");
  const test::RunResult alone = kavro("in/PACK.LZH");
  ASSERT_EQ(alone.status, 0);
  const test::RunResult listed = kavro("PACK.ZIP");
  EXPECT_EQ(listed.status, 0) << test::sjis_to_utf8(listed.err);
  std::vector<std::string> expected = lines_of(alone.out);
  ASSERT_FALSE(expected.empty());
  expected.push_back("ZZ\tRCP");
  EXPECT_EQ(lines_of(listed.out), expected) << listed.out;
  EXPECT_NE(listed.out.find("/PACK.ZIP/PACK.LZH\r\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("/PACK.ZIP\r\n"), std::string::npos) << listed.out;
}

// Copies of a large member nested in copies: past the host file's budget of
// decoded bytes (lowered here) the rest is passed over with one note, the
// entries before stay listed, and the run ends marked.
TEST_F(RouteEndToEnd, ANestedBombOfLargeMembersEndsAtItsBudget) {
  run("mkdir -p bomb && cd bomb && (printf MThd; head -c 4194300 /dev/zero) > LEAF.MID"
      " && for i in 0 1 2 3; do cp LEAF.MID L$i.MID; done && zip -q -9 A.ZIP L?.MID && rm L?.MID LEAF.MID"
      " && for l in B C; do for i in 0 1 2 3; do cp *.ZIP ../C$i.ZIP; done; rm *.ZIP;"
      " (cd .. && zip -q -9 bomb/$l.ZIP C?.ZIP && rm C?.ZIP); done && mv C.ZIP ../BOMB.ZIP");
  test::SavedRunState saved;
  test::ScopedFakeVolume fake;
  test::reset_run_state();
  fake.volume.add_file("/DL/BOMB.ZIP", dir_.read("BOMB.ZIP"));
  set_budget_floor(uint64_t{16} << 20);
  const int status = test::run_in_process({"-F2", "/dl/*.*"});
  set_budget_floor(0);
  const std::string err = test::sjis_to_utf8(fake.volume.err);
  EXPECT_EQ(status, run::kUnreadableExitStatus);
  EXPECT_NE(err.find("読み飛ばします : /DL/BOMB.ZIP (expands past 16777216 bytes: the rest is passed over)\r\n"),
            std::string::npos)
      << err;
  const size_t listed = lines_of(fake.volume.out).size();
  EXPECT_GE(listed, 1u);
  EXPECT_LT(listed, 64u);
  run::some_unreadable = false;
}

}  // namespace
}  // namespace kavro::catalogue
