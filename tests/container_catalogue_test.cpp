#include "catalogue/catalogue_file.h"
#include "catalogue/kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/entry.h"

#include "lha/lha_container.h"
#include "run/run_state.h"
#include "scan/walk.h"
#include "support/fake_container.h"
#include "support/fake_volume.h"
#include "support/lzh_builder.h"
#include "support/run_state.h"
#include "support/saved_run_state.h"
#include "support/sjis.h"

namespace kavro::catalogue {
namespace {

using namespace std::string_literals;
using container::EntryNote;
using test::FakeEntry;
using formats::join_location;

const std::string kMidi = "MThd\0\0\0\x06\0\x01\0\x01\x01\xE0MTrk\0\0\0\x07\0\xFF\x03\x03" "ABC"s;

const container::Kind kTestKinds[] = {test::kFakeKind, lha::kLhaKind};

FakeEntry song(const std::string& name, const std::string& folder = "", const std::string& label = "") {
  FakeEntry e;
  e.name = name;
  e.data = kMidi;
  e.folder = folder;
  e.label = label;
  return e;
}

FakeEntry nested(const std::string& name, const std::vector<FakeEntry>& entries, const std::string& label = "") {
  FakeEntry e;
  e.name = name;
  e.data = test::fake_container(entries);
  e.label = label;
  return e;
}

// The tab line of the one song kMidi, as listed at that label and location.
std::string line(const std::string& base, const std::string& label, const std::string& location) {
  return base + "\tMID\t" + std::to_string(kMidi.size()) + "\tABC\tStanderd Midi File\tFormat 1\t" + label + "\t" +
         location + "\r\n";
}

// The walk over one folder of the fake volume, with the fake kind first in
// the table of containers.
class ContainerCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_run_state();
    run::some_unreadable = false;
    set_container_kinds(kTestKinds);
  }
  void TearDown() override {
    set_container_kinds({});
    run::some_unreadable = false;
    test::reset_run_state();
  }

  // Standard error of the run, as UTF-8; the listing lands in out().
  std::string walk(const std::string& pattern) {
    EXPECT_EQ(test::parse_arguments({"-F2", pattern}), 0);
    fake_.volume.err.clear();
    fake_.volume.out.clear();
    scan::run_scan();
    return test::sjis_to_utf8(fake_.volume.err);
  }
  const std::string& out() const { return fake_.volume.out; }
  void add(const std::string& path, const std::string& bytes) { fake_.volume.add_file(path, bytes); }

  test::SavedRunState saved_;
  test::ScopedFakeVolume fake_;
};

// Kinds after the first are probed only on files that no format row
// accepts: a music file costs no probe, and a container under a music name
// (no magic of that row) is still entered.
int probes_after_rows = 0;
bool counted_probe(platform::File& file) {
  ++probes_after_rows;
  return test::kFakeKind.probe(file);
}
const container::Kind kCountedFakeKind = {"COUNTED", counted_probe, test::kFakeKind.open};
const container::Kind kLhaThenCounted[] = {lha::kLhaKind, kCountedFakeKind};

TEST_F(ContainerCatalogueTest, OnlyFilesNoFormatRowTakesAreProbedForOtherKinds) {
  set_container_kinds(kLhaThenCounted);
  add("/MUSIC/SONG.MID", kMidi);
  add("/MUSIC/PACK.MID", test::fake_container({song("IN.MID"), song("TWO.MID")}));
  probes_after_rows = 0;
  walk("/music/SONG.MID");
  EXPECT_EQ(probes_after_rows, 0);
  EXPECT_EQ(out(), line("SONG", "(no label)", "/MUSIC/"));
  walk("/music/PACK.MID");
  // The container alone: the songs inside it are music files.
  EXPECT_EQ(probes_after_rows, 1);
  EXPECT_EQ(out(), line("IN", "(no label)", "/MUSIC/PACK.MID") + line("TWO", "(no label)", "/MUSIC/PACK.MID"));
}

TEST_F(ContainerCatalogueTest, LocationsShowTheChainOfContainers) {
  test::LzhHeader inner;
  inner.level = 1;
  inner.name = "B.MID";
  inner.data = test::bytes_of(kMidi);
  const std::vector<uint8_t> lzh = test::make_archive({inner});
  FakeEntry archive;
  archive.name = "INNER.LZH";
  archive.folder = ":/SONGS/";
  archive.data.assign(lzh.begin(), lzh.end());
  add("/DL/PACK.FAK", test::fake_container({song("SONG.MID"), nested("DISK1.FAK", {song("A.MID", ":/SONGS/"), archive}),
                                            song("C.MID", "/MORE/")}));
  EXPECT_EQ(walk("/dl/*.*"),
            "[1:PACK.FAK]\r\n[2:SONG.MID]\r\n[3:DISK1.FAK]\r\n[4:A.MID]\r\n[5:INNER.LZH]\r\n[6:B.MID]\r\n[7:C.MID]\r\n"
            "処理件数     : 4\r\n総ファイル数 : 7\r\n");
  EXPECT_EQ(out(), line("SONG", "(no label)", "/DL/PACK.FAK") +
                       line("A", "(no label)", "/DL/PACK.FAK/DISK1.FAK:/SONGS/") +
                       line("B", "(no label)", "/DL/PACK.FAK/DISK1.FAK:/SONGS/INNER.LZH") +
                       line("C", "(no label)", "/DL/PACK.FAK/MORE/"));
  EXPECT_FALSE(run::some_unreadable);
}

// Containers are entered to kMaxNestingDepth below the host file; the one
// below that is passed over with a note, and the run is not marked.
TEST_F(ContainerCatalogueTest, NestingStopsAtTheDepthLimit) {
  std::vector<FakeEntry> level = {song("D6.MID")};
  for (int k = 5; k >= 0; --k) level = {song("D" + std::to_string(k) + ".MID"), nested("N" + std::to_string(k + 1) + ".FAK", level)};
  add("/DEEP/N0.FAK", test::fake_container(level));
  std::string expected_err = "[1:N0.FAK]\r\n";
  std::string expected_out;
  std::string location = "/DEEP/N0.FAK";
  for (int k = 0; k <= kMaxNestingDepth; ++k) {
    const std::string n = std::to_string(k);
    const std::string inner = "N" + std::to_string(k + 1) + ".FAK";
    expected_err += "[" + std::to_string(2 * k + 2) + ":D" + n + ".MID]\r\n[" + std::to_string(2 * k + 3) + ":" + inner + "]\r\n";
    expected_out += line("D" + n, "(no label)", location);
    location += "/" + inner;
  }
  ASSERT_EQ(kMaxNestingDepth, 4);
  expected_err += "読み飛ばします : " + location + " (containers nested more than 4 deep)\r\n"
                  "処理件数     : 5\r\n総ファイル数 : 11\r\n";
  EXPECT_EQ(walk("/deep/*.*"), expected_err);
  EXPECT_EQ(out(), expected_out);
  EXPECT_FALSE(run::some_unreadable);
}

// An entry's label replaces the inherited one for itself and everything below it.
// A container that holds itself, as a quine archive does, is entered again
// at every level until the depth limit: the run ends, with one note.
TEST_F(ContainerCatalogueTest, AContainerHoldingItselfEndsAtTheDepthLimit) {
  FakeEntry self;
  self.name = "LOOP.FAK";
  self.data = test::kFakeSelf;
  add("/DL/LOOP.FAK", test::fake_container({song("A.MID"), self}));
  const std::string err = walk("/dl/*.*");
  std::string expected_out;
  std::string location = "/DL/LOOP.FAK";
  for (int k = 0; k <= kMaxNestingDepth; ++k) {
    expected_out += line("A", "(no label)", location);
    if (k < kMaxNestingDepth) location += "/LOOP.FAK";
  }
  EXPECT_EQ(out(), expected_out);
  EXPECT_NE(err.find("読み飛ばします : " + location + "/LOOP.FAK (containers nested more than 4 deep)\r\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("処理件数     : 5\r\n総ファイル数 : 11\r\n"), std::string::npos) << err;
}

TEST_F(ContainerCatalogueTest, LabelsAreInheritedUntilAnEntryHasItsOwn) {
  add("/L/PACK.FAK",
      test::fake_container({song("A.MID"),
                            nested("DISK.FAK", {song("B.MID"), song("C.MID", "", "OWN"), nested("SUB.FAK", {song("D.MID")})},
                                   "DISK A"),
                            song("E.MID")}));
  walk("/l/*.*");
  EXPECT_EQ(out(), line("A", "(no label)", "/L/PACK.FAK") + line("B", "DISK A", "/L/PACK.FAK/DISK.FAK") +
                       line("C", "OWN", "/L/PACK.FAK/DISK.FAK") + line("D", "DISK A", "/L/PACK.FAK/DISK.FAK/SUB.FAK") +
                       line("E", "(no label)", "/L/PACK.FAK"));
}

// Every entry that cannot be read has its note, named by its shown path;
// what can be read is listed, and what the container says at its end is noted.
TEST_F(ContainerCatalogueTest, NotesNameWhatCouldNotBeRead) {
  FakeEntry unreadable = song("BAD.MID");
  unreadable.note = EntryNote::kUnreadable;
  unreadable.reason = "encrypted";
  FakeEntry passed = song("VOL");
  passed.note = EntryNote::kPassedOver;
  passed.reason = "no DOS file system";
  FakeEntry unopened = song("GONE.MID");
  unopened.open_failure = "bad chain";
  FakeEntry cut = song("CUT.MID");
  cut.read_failure = "Input/output error";
  add("/N/PACK.FAK", test::fake_container({unreadable, passed, unopened, cut, song("OK.MID")}, "the directory ends early"));
  EXPECT_EQ(walk("/n/*.*"),
            "[1:PACK.FAK]\r\n"
            "[2:BAD.MID]\r\nファイルを開けません : /N/PACK.FAK/BAD.MID (encrypted)\r\n"
            "[3:VOL]\r\n読み飛ばします : /N/PACK.FAK/VOL (no DOS file system)\r\n"
            "[4:GONE.MID]\r\nファイルを開けません : /N/PACK.FAK/GONE.MID (bad chain)\r\n"
            "[5:CUT.MID]\r\nファイルを開けません : /N/PACK.FAK/CUT.MID (Input/output error)\r\n"
            "[6:OK.MID]\r\n"
            "ファイルを開けません : /N/PACK.FAK (the directory ends early)\r\n"
            "処理件数     : 2\r\n総ファイル数 : 6\r\n");
  EXPECT_EQ(out(), line("CUT", "(no label)", "/N/PACK.FAK") + line("OK", "(no label)", "/N/PACK.FAK"));
  EXPECT_TRUE(run::some_unreadable);
}

TEST_F(ContainerCatalogueTest, APassedOverEntryLeavesTheRunUnmarked) {
  FakeEntry passed = song("VOL");
  passed.note = EntryNote::kPassedOver;
  passed.reason = "no DOS file system";
  add("/P/IMAGE.FAK", test::fake_container({passed}));
  walk("/p/*.*");
  EXPECT_FALSE(run::some_unreadable);
}

TEST(JoinLocation, AddsASlashOnlyWhereNoneEnds) {
  struct Case { const char* location; const char* name; const char* joined; } cases[] = {
      {"EXAMPLES/", "SONGS.LZH", "EXAMPLES/SONGS.LZH"},
      {"", "SONGS.LZH", "SONGS.LZH"},
      {"DL/PC98MIDI.ZIP", "DISK1.D88", "DL/PC98MIDI.ZIP/DISK1.D88"},
      {"DL/PC98MIDI.ZIP/DISK1.D88:/SONGS/", "PACK.LZH", "DL/PC98MIDI.ZIP/DISK1.D88:/SONGS/PACK.LZH"},
  };
  for (const Case& c : cases) EXPECT_EQ(join_location(c.location, c.name), c.joined) << c.location;
}

TEST(ContainerTexts, ConvertToTheirReadableForm) {
  test::expect_readable_texts(container_texts, {"読み飛ばします : %s (%s)\n"});
}

// The route: notes about a container, the chain of every entry, the naming
// rule of entries, a failed probe read.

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

// A note about the container itself, or about one volume of several: one
// note naming it, no progress line, no count.
TEST_F(ContainerCatalogueTest, ANoteAboutTheContainerNamesItAndIsNoFile) {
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
  EXPECT_EQ(out(), line("A", "(no label)", "/DL/PACK.FAK") + line("B", "(no label)", "/DL/PACK.FAK"));
  EXPECT_FALSE(run::some_unreadable);
}

// Every listing entry carries the containers from its host file inward, each
// with the volume and partition in it that hold the way inward (where its
// image has several), and the host file as the walk names it.
TEST_F(ContainerCatalogueTest, EveryEntryCarriesItsChainAndHostFile) {
  FakeEntry disk = nested("DISK.FAK", {song("A.MID")});
  disk.volume = 2;
  disk.partition = 1;
  add("/DL/PACK.FAK", test::fake_container({disk, song("B.MID")}));
  add("/DL/C.MID", kMidi);
  sunk.clear();
  set_entry_sink(record_entry);
  walk("/dl/*.*");
  set_entry_sink(nullptr);
  EXPECT_EQ(sunk, (std::vector<std::string>{"A.MID in /DL/PACK.FAK: PACK.FAK(FAKE 2/1) DISK.FAK(FAKE 0/0)",
                                            "B.MID in /DL/PACK.FAK: PACK.FAK(FAKE 0/0)", "C.MID in /DL/C.MID:"}));
}

// Names stored in lower or mixed case are presented as host names are, to
// the format rows and in the listing.
TEST_F(ContainerCatalogueTest, EntryNamesTakeTheHostNamingRule) {
  add("/DL/PACK.FAK", test::fake_container({song("song7.mid"), song("Mixed.Mid"), song("\x8B\xC8\x61.mid")}));
  EXPECT_EQ(walk("/dl/*.*"), "[1:PACK.FAK]\r\n[2:SONG7.MID]\r\n[3:MIXED.MID]\r\n[4:曲A.MID]\r\n"
                             "処理件数     : 3\r\n総ファイル数 : 4\r\n");
  EXPECT_EQ(out(), line("SONG7", "(no label)", "/DL/PACK.FAK") + line("MIXED", "(no label)", "/DL/PACK.FAK") +
                       line("\x8B\xC8\x41", "(no label)", "/DL/PACK.FAK"));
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
TEST_F(ContainerCatalogueTest, AFailedProbeReadLetsTheOtherKindsTry) {
  set_container_kinds(kTailThenAfterRows);
  const std::string bytes = test::fake_container({song("A.MID")}) + std::string(64, '\0');
  add("/DL/DISK.IMG", bytes);
  test::FakeFault fault{test::FakeOperation::kRead, "/DL/DISK.IMG", 11, 100};
  fault.offset = bytes.size() - 1;
  fake_.volume.add_fault(fault);
  const std::string err = walk("/dl/*.*");
  EXPECT_EQ(out(), line("A", "(no label)", "/DL/DISK.IMG"));
  EXPECT_NE(err.find("ファイルを開けません : /DL/DISK.IMG ("), std::string::npos) << err;
  EXPECT_TRUE(run::some_unreadable);
}

}  // namespace
}  // namespace kavro::catalogue
