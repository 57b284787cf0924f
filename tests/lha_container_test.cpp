#include "lha/lha_container.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/file_byte_source.h"
#include "support/bytes_file.h"
#include "support/file_platform.h"
#include "support/lzh_builder.h"
#include "support/lzh_fixtures.h"

namespace kavro::lha {
namespace {

// The archive over the bytes; `probed`: what the walk's probe says of it.
std::unique_ptr<container::Container> open_bytes(std::vector<uint8_t> bytes, bool probed = true) {
  std::string reason;
  auto file = std::make_unique<test::BytesFile>(std::move(bytes));
  EXPECT_EQ(probe_lha(*file), probed);
  std::unique_ptr<container::Container> archive = open_lha(std::move(file), reason);
  EXPECT_NE(archive, nullptr) << reason;
  return archive;
}

std::vector<uint8_t> read_all(platform::File& file) {
  std::vector<uint8_t> bytes;
  uint8_t buffer[1000];
  for (size_t n; (n = file.read(buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  return bytes;
}

// The members in archive order, each opened as a file of its bytes; one of
// a method that is not decoded is passed over.
TEST(LhaContainer, MembersInOrderAsFiles) {
  test::LzhHeader unknown = test::named_header(1, "X.BIN", test::pattern_bytes(10, 3));
  unknown.method = "-lhx-";
  const std::vector<uint8_t> first = test::pattern_bytes(20000, 1);
  const std::vector<uint8_t> third = test::pattern_bytes(7, 2);
  auto archive = open_bytes(test::make_archive(
      {test::named_header(0, "A.MID", first), unknown, test::named_header(2, "C.RCP", third)}));
  ASSERT_NE(archive, nullptr);
  container::Entry entry;
  std::string reason;
  ASSERT_TRUE(archive->next(entry));
  EXPECT_EQ(entry.name, "A.MID");
  EXPECT_EQ(entry.folder, "");
  EXPECT_EQ(entry.size, first.size());
  std::unique_ptr<platform::File> file = archive->open(reason);
  ASSERT_NE(file, nullptr) << reason;
  EXPECT_EQ(file->size(), first.size());
  EXPECT_EQ(read_all(*file), first);
  // Back to the start and into the middle: the bytes are the same again.
  ASSERT_TRUE(file->seek(12345));
  uint8_t byte = 0;
  ASSERT_EQ(file->read(&byte, 1), 1u);
  EXPECT_EQ(byte, first[12345]);
  EXPECT_FALSE(file->seek(first.size() + 1));
  EXPECT_TRUE(file->seek(first.size()));
  EXPECT_EQ(file->read(&byte, 1), 0u);
  EXPECT_FALSE(file->failed(reason));
  // A second open of the entry starts afresh at its first byte.
  file = archive->open(reason);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->read(&byte, 1), 1u);
  EXPECT_EQ(byte, first[0]);

  ASSERT_TRUE(archive->next(entry));
  EXPECT_EQ(entry.name, "C.RCP");
  file = archive->open(reason);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(read_all(*file), third);
  EXPECT_FALSE(archive->next(entry));
  EXPECT_EQ(archive->error(), "");
}

// Through the title reader's byte source: nothing is read behind a seek the
// member refuses, and a member whose data ends before its size says so.
TEST(LhaContainer, ASeekBeyondTheEndOrTheDataReadsNothing) {
  const std::vector<uint8_t> data = test::pattern_bytes(50, 1);
  test::LzhHeader cut = test::named_header(1, "CUT.MID", test::pattern_bytes(100, 5));
  cut.unpacked_size = 5000;  // its data ends 4,900 bytes before its size
  std::vector<uint8_t> bytes = test::make_archive({test::named_header(1, "WHOLE.MID", data), cut});
  bytes.pop_back();  // no end mark: the walk takes it for a plain file,
  // but read as an archive, its end at a header's start is no damage
  auto archive = open_bytes(bytes, false);
  ASSERT_NE(archive, nullptr);
  container::Entry entry;
  std::string reason;
  ASSERT_TRUE(archive->next(entry));
  {
    formats::FileByteSource source(archive->open(reason));
    source.seek_to(10);
    EXPECT_EQ(source.next_byte(), data[10]);
    source.seek_to(51);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(source.next_byte(), -1);
    source.seek_to(0x80000000u);
    EXPECT_EQ(source.next_byte(), -1);
    source.seek_to(50);  // the end itself is a valid place
    EXPECT_EQ(source.next_byte(), -1);
    source.seek_to(49);
    EXPECT_EQ(source.next_byte(), data[49]);
    EXPECT_EQ(source.tell(), 50u);
    source.seek_to(0);
    EXPECT_EQ(source.next_byte(), data[0]);
  }
  ASSERT_TRUE(archive->next(entry));
  std::unique_ptr<platform::File> file = archive->open(reason);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->seek(200));
  EXPECT_TRUE(file->failed(reason));
  EXPECT_EQ(reason, "the member's data ends before its 5000 bytes");
  EXPECT_FALSE(archive->next(entry));
  EXPECT_EQ(archive->error(), "");
}

TEST(LhaContainer, ADamagedDirectoryKeepsTheMembersBeforeIt) {
  const std::vector<uint8_t> data = test::pattern_bytes(50, 1);
  std::vector<uint8_t> bytes =
      test::make_archive({test::named_header(1, "A.MID", data), test::named_header(1, "B.MID", data)});
  bytes.resize(bytes.size() - 10);
  std::string reason;
  auto file = std::make_unique<test::BytesFile>(bytes);
  EXPECT_FALSE(probe_lha(*file));  // the walk takes it for a plain file
  auto archive = open_lha(std::move(file), reason);
  ASSERT_NE(archive, nullptr);
  container::Entry entry;
  ASSERT_TRUE(archive->next(entry));
  EXPECT_EQ(entry.name, "A.MID");
  EXPECT_FALSE(archive->next(entry));
  EXPECT_EQ(archive->error(), "member header 2 is damaged, or the archive has no end mark");
}

// The two probes that the route puts around the other kinds' signatures:
// a header at offset 0, and the stub scan, which also finds an archive
// stored inside another container's file.
TEST(LhaContainer, ProbesAtTheStartAndBehindAStub) {
  const std::vector<uint8_t> lzh = test::make_archive({test::named_header(1, "A.MID", test::pattern_bytes(40, 1))});
  auto behind = [&](std::vector<uint8_t> front) {
    front.insert(front.end(), lzh.begin(), lzh.end());
    return front;
  };
  std::vector<uint8_t> program(3000, 'x');
  program[0] = 'M';
  program[1] = 'Z';
  std::vector<uint8_t> sound_program = program;
  {
    test::LzhHeader sound = test::named_header(2, "A.MID", test::pattern_bytes(40, 1));
    sound.sound_checks = true;
    const std::vector<uint8_t> level2 = test::make_archive({sound});
    sound_program.insert(sound_program.end(), level2.begin(), level2.end());
  }
  // A ZIP local header and the name of a stored member in front of it.
  std::vector<uint8_t> zip_front = test::bytes_of("PK\x03\x04");
  zip_front.resize(30, 0);
  const std::vector<uint8_t> name = test::bytes_of("PACK.LZH");
  zip_front.insert(zip_front.end(), name.begin(), name.end());
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool at_start;
    bool stub;
  } cases[] = {
      {"an archive at offset 0", lzh, true, true},
      {"a stored archive inside a ZIP", behind(zip_front), false, true},
      {"behind a stub of 100 bytes", behind(std::vector<uint8_t>(100, 'x')), false, true},
      {"a self-extractor past 2048 bytes", sound_program, false, true},
      {"a DOS program with no archive", program, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::BytesFile file(c.bytes);
    EXPECT_EQ(probe_lha_at_start(file), c.at_start);
    EXPECT_EQ(probe_lha_stub(file), c.stub);
    EXPECT_EQ(probe_lha(file), c.at_start || c.stub);
    EXPECT_EQ(kLhaKind.probe(file), c.at_start || c.stub);
  }
}

// A member whose name cannot be catalogued (longer than 101 bytes, or
// empty) is named as it is, with a note, and the members around it are
// read; a member of a method not decoded (a folder entry, -lhd-) is passed
// over without a word, whatever its name.
TEST(LhaContainer, AMemberWithoutACataloguableNameIsNoted) {
  const std::string long_name = std::string(120, 'l') + ".MID";  // 124 bytes
  test::LzhHeader folder = test::named_header(2, "", {});
  folder.method = "-lhd-";
  folder.extended = {{2, test::bytes_of("SONGS\xff")}};
  const std::vector<uint8_t> data = test::pattern_bytes(30, 4);
  auto archive = open_bytes(test::make_archive({test::named_header(0, "GOOD.MID", data),
                                                test::named_header(2, long_name, data),
                                                test::named_header(0, "", data), folder,
                                                test::named_header(1, "AFTER.MID", data)}));
  ASSERT_NE(archive, nullptr);
  struct Seen {
    std::string name;
    container::EntryNote note;
    std::string reason;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  container::Entry entry;
  while (archive->next(entry)) {
    seen.push_back({entry.name, entry.note, entry.reason});
    std::string reason;
    std::unique_ptr<platform::File> file = archive->open(reason);
    if (entry.note == container::EntryNote::kNone) {
      ASSERT_NE(file, nullptr) << reason;
      EXPECT_EQ(read_all(*file), data);
    } else {
      EXPECT_EQ(file, nullptr);  // never the bytes of the member before
      EXPECT_EQ(reason, entry.reason);
    }
  }
  const std::vector<Seen> expected = {
      {"GOOD.MID", container::EntryNote::kNone, ""},
      {std::string(120, 'L') + ".MID", container::EntryNote::kUnreadable, "the member's name is longer than 101 bytes"},
      {"", container::EntryNote::kUnreadable, "the member has no name"},
      {"AFTER.MID", container::EntryNote::kNone, ""},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(archive->error(), "");
}

TEST(LhaContainer, NoHeaderNoContainer) {
  std::string reason;
  auto file = std::make_unique<test::BytesFile>(std::vector<uint8_t>(3000, 'x'));
  EXPECT_FALSE(probe_lha(*file));
  EXPECT_EQ(open_lha(std::move(file), reason), nullptr);
  EXPECT_EQ(reason, "no LHA member header in the first 2048 bytes, nor a sound one in the first 64 KiB");
}

// Every member of every fixture archive reads through the container as
// the music folder holds it.
TEST(LhaContainer, FixtureMembersReadExactly) {
  if (test::fixtures_dir().empty()) GTEST_SKIP() << "fixtures folder absent";
  const std::string music = test::fixtures_dir() + "/music/";
  // A self-extractor of the Windows years: a level-2 archive behind a DOS
  // program stub of 40 KiB.
  std::vector<uint8_t> stub(40 * 1024, 'x');
  stub[0] = 'M';
  stub[1] = 'Z';
  const struct {
    const char* name;
    std::vector<uint8_t> stub;
  } cases[] = {{"M_LH5_H1.LZH", {}}, {"M_LZ5_H0.LZH", {}}, {"M_LH1_H2.LZH", {}},
               {"SFX1500.EXE", {}}, {"M_LH5_H2.LZH", stub}, {"M_LZS_H2.LZH", stub}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(c.stub.size());
    std::vector<uint8_t> bytes = c.stub;
    const std::vector<uint8_t> archive_bytes = test::read_host_file(test::fixtures_dir() + "/lzh/made/" + c.name);
    bytes.insert(bytes.end(), archive_bytes.begin(), archive_bytes.end());
    auto archive = open_bytes(bytes);
    ASSERT_NE(archive, nullptr);
    container::Entry entry;
    std::string reason;
    int members = 0;
    while (archive->next(entry)) {
      std::unique_ptr<platform::File> file = archive->open(reason);
      ASSERT_NE(file, nullptr) << reason;
      EXPECT_EQ(read_all(*file), test::read_host_file(music + entry.name)) << entry.name;
      ++members;
    }
    EXPECT_EQ(members, 18);
    EXPECT_EQ(archive->error(), "");
  }
}

}  // namespace
}  // namespace kavro::lha
