// kavro's one policy on memory: any allocation that fails ends the run with
// message 3 (the run's new_handler), except where the code asks for memory
// with `new (std::nothrow)` and goes on without it: those branches note the
// file, archive or member as not readable ("not enough memory") and the run
// goes on. The test build's failing allocator makes each of them fail in
// turn over a song, an LHA archive and a container that holds one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/kinds.h"
#include "lha/lha_container.h"
#include "run/run_state.h"
#include "scan/walk.h"
#include "support/failing_allocator.h"
#include "support/fake_container.h"
#include "support/fake_volume.h"
#include "support/lzh_builder.h"
#include "support/run_state.h"
#include "support/saved_run_state.h"

namespace kavro {
namespace {

using namespace std::string_literals;

const std::string kMidi = "MThd\0\0\0\x06\0\x01\0\x01\x01\xE0MTrk\0\0\0\x07\0\xFF\x03\x03" "ABC"s;
const container::Kind kKinds[] = {test::kFakeKind, lha::kLhaKind};

std::string lzh_of(const std::string& name) {
  test::LzhHeader member;
  member.level = 1;
  member.name = name;
  member.data = test::bytes_of(kMidi);
  const std::vector<uint8_t> bytes = test::make_archive({member});
  return std::string(bytes.begin(), bytes.end());
}

TEST(OutOfMemory, EveryNothrowBranchOnTheRouteNotesItsFileAndTheRunGoesOn) {
  test::SavedRunState saved;
  test::ScopedFakeVolume fake;
  catalogue::set_container_kinds(kKinds);
  fake.volume.add_file("/DL/A.MID", kMidi);
  fake.volume.add_file("/DL/B.LZH", lzh_of("B.MID"));
  test::FakeEntry inner;
  inner.name = "C.LZH";
  inner.data = lzh_of("C.MID");
  fake.volume.add_file("/DL/D.FAK", test::fake_container({inner}));
  auto walk = [&] {
    test::reset_run_state();
    EXPECT_EQ(test::parse_arguments({"-F2", "/dl/*.*"}), 0);
    fake.volume.out.clear();
    fake.volume.err.clear();
    run::some_unreadable = false;
    scan::run_scan();
  };
  walk();
  const std::string whole = fake.volume.out;
  ASSERT_EQ(whole.find("A\tMID"), 0u) << whole;
  ASSERT_NE(whole.find("C\tMID"), std::string::npos) << whole;
  int failures = 0;
  for (long from = 0; from < 200; ++from) {
    SCOPED_TRACE(from);
    test::fail_nothrow_allocations_from(from);
    walk();
    const bool failed = test::nothrow_allocation_failed();
    test::fail_nothrow_allocations_from(-1);
    if (!failed) break;
    ++failures;
    // What is listed is listed as it would be; what is not has its note.
    EXPECT_EQ(whole.find(fake.volume.out), 0u) << fake.volume.out;
    EXPECT_NE(fake.volume.err.find("not enough memory"), std::string::npos) << fake.volume.err;
    EXPECT_TRUE(run::some_unreadable);
  }
  EXPECT_GT(failures, 3);
  RecordProperty("nothrow_failures", failures);
  catalogue::set_container_kinds({});
  test::reset_run_state();
}

}  // namespace
}  // namespace kavro
