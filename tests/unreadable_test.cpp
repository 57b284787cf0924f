// Without a terminal nothing that cannot be read is passed over in silence:
// every file, archive or folder the walk meets that fails at a stat, an
// open, a listing or a read (at any offset) gets its one-line note with the
// reason, a file is counted even so, and the run ends with the status that
// says so. On the fault-injecting volume, so that each failure is exact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run_state.h"
#include "support/fake_volume.h"
#include "support/lzh_builder.h"
#include "support/midi_file.h"
#include "support/run_state.h"
#include "support/saved_run_state.h"
#include "support/sjis.h"

namespace kavro {
namespace {

using test::FakeFault;
using test::FakeOperation;

constexpr size_t kTitleAt = test::kMidiTitleOffset;
std::string midi(const std::string& title) { return test::midi_with_title(title); }

std::string line(const std::string& base, const std::string& title, size_t size, const std::string& folder) {
  return base + "\tMID\t" + std::to_string(size) + "\t" + title + "\tStanderd Midi File\tFormat 1\t(no label)\t" +
         folder + "\r\n";
}

std::string archive_of(const std::string& first, const std::string& second) {
  std::vector<uint8_t> bytes = test::make_archive(
      {test::named_header(0, "FIRST.MID", test::bytes_of(first)), test::named_header(0, "SECOND.MID", test::bytes_of(second))});
  return std::string(bytes.begin(), bytes.end());
}

struct Case {
  const char* what;
  FakeFault fault;
  std::vector<std::string> arguments;
  std::string out;                     // the whole listing
  std::vector<std::string> err_lines;  // in this order on standard error
  int status;
};

class UnreadableTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    test::reset_run_state();
    volume().add_file("/MUSIC/A.MID", midi("Alpha"));
    volume().add_file("/MUSIC/B.MID", midi("Bravo"));
    volume().add_file("/MUSIC/SUB/C.MID", midi("Charlie"));
  }
  test::FakeVolume& volume() { return fake.volume; }
  test::SavedRunState saved;
  test::ScopedFakeVolume fake;
};

const std::string kA = line("A", "Alpha", midi("Alpha").size(), "/MUSIC/");
const std::string kB = line("B", "Bravo", midi("Bravo").size(), "/MUSIC/");
const std::string kC = line("C", "Charlie", midi("Charlie").size(), "/MUSIC/SUB/");
const std::string kCannotOpen = "ファイルを開けません : ";
const std::string kCannotList = "ディレクトリを読めません : ";
const std::string kEio = " (Input/output error)";

FakeFault fault_at(FakeOperation operation, const std::string& path, uint64_t offset = 0) {
  FakeFault fault{operation, path, 11, 100};
  fault.offset = offset;
  return fault;
}

const Case kCases[] = {
    {"nothing fails", fault_at(FakeOperation::kRead, "/NONE"), {"-F2", "-S", "/music/*.*"}, kA + kB + kC,
     {"[1:A.MID]", "[2:B.MID]", "[3:C.MID]", "総ファイル数 : 3"}, 0},
    {"a file unreadable from its first byte", fault_at(FakeOperation::kRead, "/MUSIC/B.MID", 0),
     {"-F2", "/music/*.*"}, kA,
     {"[2:B.MID]", kCannotOpen + "/MUSIC/B.MID" + kEio, "処理件数     : 1", "総ファイル数 : 2"},
     run::kUnreadableExitStatus},
    {"a read failing where the title lies", fault_at(FakeOperation::kRead, "/MUSIC/B.MID", kTitleAt + 2),
     {"-F2", "/music/*.*"}, kA + line("B", "Br", midi("Bravo").size(), "/MUSIC/"),
     {"[2:B.MID]", kCannotOpen + "/MUSIC/B.MID" + kEio, "処理件数     : 2", "総ファイル数 : 2"},
     run::kUnreadableExitStatus},
    {"a file whose stat fails", fault_at(FakeOperation::kStat, "/MUSIC/B.MID"), {"-F2", "/music/*.*"}, kA,
     {"[2:B.MID]", kCannotOpen + "/MUSIC/B.MID" + kEio, "総ファイル数 : 2"}, run::kUnreadableExitStatus},
    {"a folder whose stat fails", fault_at(FakeOperation::kStat, "/MUSIC/SUB"), {"-F2", "-S", "/music/*.*"},
     kA + kB, {"[2:B.MID]", kCannotList + "/MUSIC/SUB/" + kEio, "総ファイル数 : 2"}, run::kUnreadableExitStatus},
    {"a folder that cannot be listed", fault_at(FakeOperation::kSearch, "/MUSIC/SUB/"),
     {"-F2", "-S", "/music/*.*"}, kA + kB, {"[2:B.MID]", kCannotList + "/MUSIC/SUB/" + kEio, "総ファイル数 : 2"},
     run::kUnreadableExitStatus},
    {"a file that cannot be opened", fault_at(FakeOperation::kOpen, "/MUSIC/B.MID"), {"-F2", "/music/*.*"}, kA,
     {"[2:B.MID]", kCannotOpen + "/MUSIC/B.MID" + kEio, "総ファイル数 : 2"}, run::kUnreadableExitStatus},
};

TEST_P(UnreadableTest, EachFailureHasItsNoteAndTheRunSaysSo) {
  const Case& c = GetParam();
  volume().add_fault(c.fault);
  int status = test::run_in_process(c.arguments);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(volume().out, c.out);
  std::string err = test::sjis_to_utf8(volume().err);
  size_t at = 0;
  for (const std::string& expected : c.err_lines) {
    size_t found = err.find(expected + "\r\n", at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << expected << "\n" << err;
    if (found != std::string::npos) at = found + expected.size();
  }
  // One note per failure, never more.
  size_t notes = 0;
  for (size_t p = 0; (p = err.find(kEio, p)) != std::string::npos; ++p) ++notes;
  EXPECT_EQ(notes, c.status == 0 ? 0u : 1u) << err;
}

INSTANTIATE_TEST_SUITE_P(Faults, UnreadableTest, ::testing::ValuesIn(kCases));

// An archive whose file fails part-way: the member before the failure stays
// listed, and the archive is noted.
TEST(UnreadableArchive, AReadErrorInsideIsNoted) {
  test::SavedRunState saved;
  test::ScopedFakeVolume fake;
  test::reset_run_state();
  std::string archive = archive_of(midi("Alpha"), midi("Bravo"));
  fake.volume.add_file("/MUSIC/SONGS.LZH", archive);
  // The second member's header: just past the first member's data.
  size_t second = archive.find("SECOND.MID");
  ASSERT_NE(second, std::string::npos);
  fake.volume.add_fault(fault_at(FakeOperation::kRead, "/MUSIC/SONGS.LZH", second));
  EXPECT_EQ(test::run_in_process({"-F2", "/music/*.*"}), run::kUnreadableExitStatus);
  EXPECT_NE(fake.volume.out.find("FIRST\tMID\t"), std::string::npos) << fake.volume.out;
  EXPECT_EQ(fake.volume.out.find("SECOND"), std::string::npos) << fake.volume.out;
  std::string err = test::sjis_to_utf8(fake.volume.err);
  EXPECT_NE(err.find("[1:SONGS.LZH]\r\n[2:FIRST.MID]\r\n" + kCannotOpen + "/MUSIC/SONGS.LZH" + kEio + "\r\n"), std::string::npos)
      << err;
}

}  // namespace
}  // namespace kavro
