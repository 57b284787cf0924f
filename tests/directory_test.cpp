#include "lha/directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "support/bytes_file.h"
#include "support/lzh_builder.h"
#include "support/lzh_fixtures.h"
#include "support/shell_run.h"
#include "support/file_platform.h"

namespace kavro::lha {
namespace {

using test::bytes_of;
using test::ExtendedHeader;
using test::LzhHeader;
using test::name_header;

std::vector<uint8_t> repeat(size_t n, uint8_t b) { return std::vector<uint8_t>(n, b); }

std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

LzhHeader stored(int level, const std::string& name, size_t size, uint8_t seed = 0) {
  return test::named_header(level, name, test::pattern_bytes(size, seed));
}

class DirectoryTest : public ::testing::Test {
 protected:
  int open(const std::vector<uint8_t>& bytes) {
    control_ = platform_.add_file("ARC.LZH", bytes);
    return archive_open("ARC.LZH", directory_);
  }
  void TearDown() override { archive_close(directory_); }

  test::FilePlatform platform_;
  std::shared_ptr<test::MemoryFileControl> control_;
  ArchiveDirectory directory_;
};

// --- the signature scan ----------------------------------------------------

struct ScanCase {
  const char* what;
  std::vector<uint8_t> bytes;
  int result;
  uint64_t header;  // where the file stands after a successful open
};

std::vector<uint8_t> one_member() { return test::make_archive({stored(0, "A.MID", 20)}); }

std::vector<uint8_t> text(const std::string& s, size_t zeros = 16) { return joined(bytes_of(s), repeat(zeros, 0)); }

// Past the 2048 bytes of the budget, a first header is taken only when it
// proves itself, and only when it begins in the first 64 KiB.
TEST_F(DirectoryTest, LongerStubsOfSelfExtractingArchives) {
  auto sound = [](int level, const std::string& name) {
    LzhHeader h = stored(level, name, 20);
    if (level == 2) h.extended = {name_header(name)};
    h.sound_checks = true;
    return h;
  };
  auto archive = [](const std::vector<LzhHeader>& headers) { return test::make_archive(headers); };
  // A DOS program stub: "MZ", then filler.
  auto with_stub = [](size_t stub, const std::vector<uint8_t>& archive) {
    std::vector<uint8_t> program = repeat(stub, 'x');
    program[0] = 'M';
    program[1] = 'Z';
    return joined(program, archive);
  };
  LzhHeader unknown = sound(1, "A.MID");
  unknown.method = "-lhx-";
  LzhHeader unchecked = sound(1, "A.MID");
  unchecked.sound_checks = false;
  LzhHeader misplaced = sound(0, "A.MID");
  misplaced.packed_size = 18;  // the next header is looked for 2 bytes inside the data
  std::vector<uint8_t> stray = with_stub(5000, text("-lh5- is a method of LHA"));
  // Level 2: the CRC lies in the common extended header (type 00h), and
  // the two bytes at 21 are the data's CRC, which proves nothing of the header.
  std::vector<uint8_t> wrong_crc = archive({sound(2, "A.MID")});
  wrong_crc[27] ^= 1;
  LzhHeader no_common = sound(2, "A.MID");
  no_common.sound_checks = false;
  LzhHeader no_common_misplaced = no_common;
  no_common_misplaced.packed_size = 18;
  const ScanCase cases[] = {
      {"level 0 behind 22 KiB", with_stub(22 * 1024, archive({sound(0, "A.MID"), sound(0, "B.MID")})), kArchiveOk,
       22 * 1024},
      {"level 1 behind 22 KiB", with_stub(22 * 1024, archive({sound(1, "A.MID")})), kArchiveOk, 22 * 1024},
      {"level 2 behind 60 KiB", with_stub(60 * 1024, archive({sound(2, "A.MID")})), kArchiveOk, 60 * 1024},
      {"the last offset of the 64 KiB", with_stub(65535, archive({sound(1, "A.MID")})), kArchiveOk, 65535},
      {"one byte beyond the 64 KiB", with_stub(65536, archive({sound(1, "A.MID")})), kArchiveBad, 0},
      {"level 2 behind 40 KiB, the data's CRC at 21 of a member of 20 bytes",
       with_stub(40 * 1024, archive({sound(2, "A.MID"), sound(2, "B.MID")})), kArchiveOk, 40 * 1024},
      {"a level-2 CRC that does not agree", with_stub(22 * 1024, wrong_crc), kArchiveBad, 0},
      {"a level-2 header without a common extended header", with_stub(22 * 1024, archive({no_common})),
       kArchiveOk, 22 * 1024},
      {"... and no header where its sizes say", with_stub(22 * 1024, archive({no_common_misplaced})), kArchiveBad,
       0},
      {"a method not known", with_stub(22 * 1024, archive({unknown})), kArchiveBad, 0},
      {"a checksum that does not agree", with_stub(22 * 1024, archive({unchecked})), kArchiveBad, 0},
      {"no header where its sizes say", with_stub(22 * 1024, archive({misplaced})), kArchiveBad, 0},
      {"a stray method text in a plain file", stray, kArchiveBad, 0},
      // Only a DOS program is scanned past the budget.
      {"a sound archive behind 22 KiB that no program begins",
       joined(repeat(22 * 1024, 'x'), archive({sound(1, "A.MID")})), kArchiveBad, 0},
      // A header that does not prove itself is passed for the next one that does.
      {"an unsound candidate before a sound one",
       joined(with_stub(3000, archive({unchecked})), archive({sound(1, "B.MID")})), kArchiveOk,
       3000 + archive({unchecked}).size()},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.what);
    platform_.add_file("SFX", c.bytes);
    ArchiveDirectory directory;
    std::string reason;
    ASSERT_EQ(archive_open("SFX", directory, &reason), c.result);
    if (c.result == kArchiveOk) {
      EXPECT_EQ(directory.file->tell(), c.header);
      EXPECT_EQ(archive_read_directory(directory), kArchiveOk);
      EXPECT_GE(directory.member_count, 1u);
    } else {
      EXPECT_EQ(reason, "no LHA member header in the first 2048 bytes, nor a sound one in the first 64 KiB");
    }
    archive_close(directory);
  }
}

// A DOS program whose stub holds, past its first 2048 bytes and up to
// `size`, a level-2 method text every 11 bytes: each makes a candidate of
// 65,520 header bytes and a packed size of 128 KiB (with `far_packed`, 2 GiB
// more, past the file's end). Zeros after the stub put an end mark where
// every next header would lie.
std::vector<uint8_t> crowded_stub(size_t size, bool far_packed) {
  constexpr size_t kFirst = kSignatureBudget + 2;
  constexpr uint8_t kPeriod[11] = {'-', 'l', 'h', '5', '-', 0, 0, 2, 0, 0xF0, 0xFF};
  std::vector<uint8_t> bytes(size + 65520 + 0x20000 + 64, 0);
  std::fill(bytes.begin(), bytes.begin() + kFirst, 'x');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  for (size_t i = kFirst; i < size; ++i) bytes[i] = kPeriod[(i - kFirst) % 11];
  if (far_packed)
    for (size_t i = kFirst + 8; i < size; i += 11) bytes[i] = 0x7F;
  return bytes;
}

// The scan past the first 2048 bytes reads what it scans and a bounded
// amount more, however many candidates crowd the stub: no candidate has its
// whole header read before the cheap tests, and the proofs together stay
// within their budget.
TEST(StubScanCost, BytesReadStayLinearInTheScannedBytes) {
  for (bool far : {true, false}) {
    SCOPED_TRACE(far ? "next headers past the end" : "an end mark where every next header lies");
    uint64_t before = 0;
    for (size_t size : {4096, 6144, 10240, 18432, 34816, 65536}) {
      SCOPED_TRACE(size);
      auto control = std::make_shared<test::MemoryFileControl>();
      control->bytes = crowded_stub(size, far);
      test::BytesFile file(control);
      archive_probe(file);
      EXPECT_LE(control->bytes_read, kStubScanLimit + 64 + kStubProofBudget);
      if (before > 0) {
        EXPECT_LE(control->bytes_read, before * 22 / 10);
      }
      before = control->bytes_read;
    }
  }
}

TEST_F(DirectoryTest, SignatureScan) {
  const ScanCase cases[] = {
      {"header at offset 0", one_member(), kArchiveOk, 0},
      {"stub of 1,500 bytes", joined(repeat(1500, 'x'), one_member()), kArchiveOk, 1500},
      {"stub of 3,000 bytes", joined(repeat(3000, 'x'), one_member()), kArchiveBad, 0},
      {"first '-' on the last byte of the budget", joined(repeat(2047, 'x'), one_member()), kArchiveOk, 2047},
      {"first '-' one byte behind the budget", joined(repeat(2048, 'x'), one_member()), kArchiveBad, 0},
      {"two '-' in a row: the second opens the candidate", text("xx--lh0-"), kArchiveOk, 1},
      {"a failing third byte opens the next candidate", text("xx-l-lh0-"), kArchiveOk, 2},
      {"the fourth byte is never looked at again", text("xx-lh-lh5-"), kArchiveBad, 0},
      {"any fourth byte is accepted", text("xx-lhZ-"), kArchiveOk, 0},
      {"-lz4- is found", text("xx-lz4-"), kArchiveOk, 0},
      {"a method text in capitals is not", text("xx-LH0-"), kArchiveBad, 0},
      {"a byte 0 does not pass for 'l'", text(std::string("xx-\0h0-", 7)), kArchiveBad, 0},
      // The budget is spent inside the candidate, but the byte that breaks it
      // is examined again without a budget test.
      {"a candidate begun on the last budget byte is followed",
       joined(repeat(2049, 'x'), text("-l-lh0-")), kArchiveOk, 2049},
      {"end of the file inside a candidate", bytes_of("xx-lh"), kArchiveBad, 0},
      {"a file of one byte", bytes_of("-"), kArchiveBad, 0},
      {"an empty file", {}, kArchiveBad, 0},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveDirectory directory;
    platform_.add_file("SCAN", c.bytes);
    ASSERT_EQ(archive_open("SCAN", directory), c.result);
    EXPECT_EQ(directory.file_size, c.bytes.size());
    if (c.result == kArchiveOk) {
      EXPECT_EQ(directory.file->tell(), c.header);
    } else {
      // No header was found: none is read from anywhere after all.
      EXPECT_FALSE(directory.file);
      EXPECT_EQ(find_member(directory, 1), nullptr);
      EXPECT_EQ(read_next_member(directory), kArchiveBad);
    }
    archive_close(directory);
  }
}

TEST_F(DirectoryTest, OpenFailureIsResultOneWithTheSystemReason) {
  std::string reason;
  EXPECT_EQ(archive_open("MISSING.LZH", directory_, &reason), kArchiveCannotOpen);
  EXPECT_FALSE(directory_.file);
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_EQ(directory_.member_count, 0u);
}

// --- member headers --------------------------------------------------------

struct Expected {
  std::string name;
  std::string method;
  uint32_t unpacked_size;
  uint32_t packed_size;  // 0: the data's length (the builder's true value)
  std::string folder = "";
};

struct HeaderCase {
  const char* what;
  std::vector<LzhHeader> headers;
  std::vector<Expected> members;
};

LzhHeader with(LzhHeader h, const std::function<void(LzhHeader&)>& change) {
  change(h);
  return h;
}

TEST_F(DirectoryTest, MemberHeaders) {
  const ExtendedHeader attributes{0x40, {0x20, 0x00}};
  const ExtendedHeader directory_name{2, bytes_of("music\xff")};
  const HeaderCase cases[] = {
      {"level 0 keeps the part after the last backslash",
       {stored(0, "MUSIC\\SUB\\SONG.MID", 30)}, {{"SONG.MID", "-lh0-", 30, 0, "MUSIC/SUB/"}}},
      {"names are upper-cased and kept whole",
       {stored(0, "song_with_a_long_name.mid", 30)}, {{"SONG_WITH_A_LONG_NAME.MID", "-lh0-", 30, 0}}},
      {"a Shift_JIS name keeps its second bytes",
       {stored(0, "\x82\x61\x82\x62.mid", 5)}, {{"\x82\x61\x82\x62.MID", "-lh0-", 5, 0}}},
      {"a level-1 base name with a backslash is a folder and a name",
       {stored(1, "dir\\A.MID", 9)}, {{"A.MID", "-lh0-", 9, 0, "DIR/"}}},
      {"a folder of 102 bytes in front of a level-0 name",
       {stored(0, std::string(102, 'n') + "\\A", 1)}, {{"A", "-lh0-", 1, 0, std::string(102, 'N') + "/"}}},
      {"a level-1 type-1 name replaces the base name; the chain is not data",
       {with(stored(1, "BASE.TXT", 40), [&](LzhHeader& h) {
          h.extended = {attributes, name_header("song.mid"), directory_name};
        })},
       {{"SONG.MID", "-lh0-", 40, 0, "MUSIC/"}}},
      {"level 2 without a type-1 header has no name",
       {with(stored(2, "", 12), [&](LzhHeader& h) { h.extended = {directory_name}; })},
       {{"", "-lh0-", 12, 0, "MUSIC/"}}},
      {"level 2 takes the name from the type-1 header, the folder from the directory header",
       {with(stored(2, "hello.txt", 12), [&](LzhHeader& h) { h.extended.push_back(directory_name); })},
       {{"HELLO.TXT", "-lh0-", 12, 0, "MUSIC/"}}},
      {"other levels: level-1 layout, packed size as read",
       {with(stored(5, "BASE", 25), [](LzhHeader& h) { h.extended = {name_header("x.mid")}; }),
        stored(0, "NEXT", 3)},
       {{"X.MID", "-lh0-", 25, 25 + 8}, {"NEXT", "-lh0-", 3, 0}}},
      {"a 70,000-byte member and the header behind it",
       {stored(1, "BIG.MID", 70000), stored(2, "after.rcp", 10)},
       {{"BIG.MID", "-lh0-", 70000, 0}, {"AFTER.RCP", "-lh0-", 10, 0}}},
      // (The scan for the first header knows only lower-case methods.)
      {"method texts are kept as stored",
       {with(stored(1, "A", 4), [](LzhHeader& h) { h.method = "-lh7-"; }),
        with(stored(0, "B", 4), [](LzhHeader& h) { h.method = "-LH5-"; })},
       {{"A", "-lh7-", 4, 0}, {"B", "-LH5-", 4, 0}}},
      {"the unpacked size is taken from the header",
       {with(stored(0, "A", 4), [](LzhHeader& h) { h.unpacked_size = 123456; })},
       {{"A", "-lh0-", 123456, 0}}},
      {"a base name of 101 bytes is accepted",
       {stored(0, std::string(101, 'n'), 1)}, {{std::string(101, 'N'), "-lh0-", 1, 0}}},
      {"the limit counts the level-0 name after its last backslash",
       {stored(0, "DIR\\" + std::string(101, 'n'), 1)}, {{std::string(101, 'N'), "-lh0-", 1, 0, "DIR/"}}},
      {"a type-1 name of 100 bytes is accepted",
       {with(stored(1, "B", 2), [](LzhHeader& h) { h.extended = {name_header(std::string(100, 'e'))}; })},
       {{std::string(100, 'E'), "-lh0-", 2, 0}}},
      {"an empty archive", {}, {}},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<test::Placed> placed;
    ArchiveDirectory directory;
    platform_.add_file("HDR", test::make_archive(c.headers, &placed));
    ASSERT_EQ(archive_open("HDR", directory), c.headers.empty() ? kArchiveBad : kArchiveOk);
    if (c.headers.empty()) continue;
    ASSERT_EQ(archive_read_directory(directory), kArchiveOk);
    ASSERT_EQ(directory.member_count, c.members.size());
    for (size_t i = 0; i < c.members.size(); ++i) {
      const ArchiveMember* m = find_member(directory, static_cast<int64_t>(i + 1));
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->name, c.members[i].name) << i;
      EXPECT_EQ(m->folder, c.members[i].folder) << i;
      EXPECT_EQ(m->method, c.members[i].method) << i;
      EXPECT_EQ(m->unpacked_size, c.members[i].unpacked_size) << i;
      uint32_t packed = c.members[i].packed_size ? c.members[i].packed_size
                                                 : static_cast<uint32_t>(c.headers[i].data.size());
      EXPECT_EQ(m->packed_size, packed) << i;
      EXPECT_EQ(m->data_offset, placed[i].data) << i;
    }
    archive_close(directory);
  }
}

// Offsets inside a built archive, for cases that patch header bytes.
size_t chain_start(const std::vector<uint8_t>& archive, size_t header) { return header + archive[header]; }

void put16(std::vector<uint8_t>& bytes, size_t at, uint16_t v) {
  bytes[at] = static_cast<uint8_t>(v);
  bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}

struct FailureCase {
  const char* what;
  std::vector<uint8_t> bytes;
  int result;
  uint32_t members_kept;
};

std::vector<uint8_t> patched(std::vector<uint8_t> bytes, const std::function<void(std::vector<uint8_t>&)>& change) {
  change(bytes);
  return bytes;
}

TEST_F(DirectoryTest, FailingHeaders) {
  const LzhHeader good = stored(0, "GOOD.MID", 10);
  auto after_good = [&](const LzhHeader& h) { return test::make_archive({good, h}); };
  const size_t second = test::make_archive({good}).size() - 1;  // where the second header begins
  std::vector<uint8_t> no_end = test::make_archive({good});
  no_end.pop_back();
  const std::vector<uint8_t> two = after_good(good);
  const std::vector<uint8_t> cut_short(two.begin(), two.begin() + second + 15);

  const FailureCase cases[] = {
      {"no end-of-archive byte", no_end, kArchiveBad, 1},
      {"a header cut short", cut_short, kArchiveBad, 1},
      {"a type-1 size below 3",
       patched(after_good(with(stored(1, "B", 2), [](LzhHeader& h) { h.extended = {name_header("AB")}; })),
               [&](std::vector<uint8_t>& b) { put16(b, chain_start(b, second), 2); }),
       kArchiveBad, 1},
      // 80,006 in all: a 16-bit total would wrap to 14,470 and land inside
      // the first extended header, whose zeros would end the chain early.
      {"extended-header sizes above 65535 in all",
       after_good(with(stored(1, "B", 2), [](LzhHeader& h) {
         h.extended = {{0x7F, repeat(40000, 0)}, {0x7F, repeat(40000, 0)}};
       })),
       kArchiveBad, 1},
      {"a chain that runs off the end of the file",
       patched(after_good(stored(1, "B", 2)), [&](std::vector<uint8_t>& b) { put16(b, chain_start(b, second), 60000); }),
       kArchiveBad, 1},
      // 4 GB minus a few bytes: in 32 bits the next header would wrap to
      // offset 0, and the directory would read its first header forever.
      {"a packed size that would wrap the next header to the start",
       patched(after_good(stored(0, "B", 2)),
               [&](std::vector<uint8_t>& b) {
                 uint32_t wrap = static_cast<uint32_t>(0x100000000ull - (second + b[second] + 2));
                 for (int i = 0; i < 4; ++i) b[second + 7 + i] = static_cast<uint8_t>(wrap >> (8 * i));
               }),
       kArchiveBad, 2},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveDirectory directory;
    platform_.add_file("BAD", c.bytes);
    ASSERT_EQ(archive_open("BAD", directory), kArchiveOk);
    EXPECT_EQ(archive_read_directory(directory), c.result);
    EXPECT_EQ(directory.member_count, c.members_kept);
    EXPECT_EQ(directory.current_member, nullptr);  // the failed header left none
    const ArchiveMember* first = find_member(directory, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "GOOD.MID");
    archive_close(directory);
    platform_.add_file("BAD", {});
    EXPECT_EQ(archive_probe("BAD"), kArchiveBad);
  }
}

TEST_F(DirectoryTest, EndOfArchiveEdges) {
  // Level 2 looks only at the low byte of its total size: 256 ends the archive.
  std::vector<uint8_t> total_256 = test::make_archive(
      {with(stored(2, "A", 3), [](LzhHeader& h) { h.extended = {{0x7F, repeat(227, 0)}}; })});
  ASSERT_EQ(total_256[0], 0);
  ASSERT_EQ(open(total_256), kArchiveOk);
  EXPECT_EQ(archive_read_directory(directory_), kArchiveOk);
  EXPECT_EQ(directory_.member_count, 0u);
  EXPECT_EQ(directory_.current_member, nullptr);
  EXPECT_EQ(find_member(directory_, 1), nullptr);
  archive_close(directory_);

  // A byte 0 where the first header's size would be.
  std::vector<uint8_t> zero_size = text(std::string("xx\0\0-lh0-", 9), 40);
  ASSERT_EQ(open(zero_size), kArchiveOk);
  EXPECT_EQ(archive_read_directory(directory_), kArchiveOk);
  EXPECT_EQ(directory_.member_count, 0u);
  archive_close(directory_);
  EXPECT_EQ(archive_probe("ARC.LZH"), kArchiveBad);
}

TEST_F(DirectoryTest, LevelTwoTotalSizeIsNotConsulted) {
  std::vector<test::Placed> placed;
  std::vector<uint8_t> bytes = test::make_archive({stored(2, "a.mid", 7), stored(0, "B", 2)}, &placed);
  put16(bytes, 0, 0x0101);
  ASSERT_EQ(open(bytes), kArchiveOk);
  ASSERT_EQ(archive_read_directory(directory_), kArchiveOk);
  ASSERT_EQ(directory_.member_count, 2u);
  EXPECT_EQ(find_member(directory_, 1)->data_offset, placed[0].data);
  EXPECT_STREQ(find_member(directory_, 2)->name, "B");
}

// --- the record ------------------------------------------------------------

TEST_F(DirectoryTest, FindMemberCountsFromOne) {
  ASSERT_EQ(open(test::make_archive({stored(0, "A", 1), stored(0, "B", 1), stored(0, "C", 1)})), kArchiveOk);
  ASSERT_EQ(archive_read_directory(directory_), kArchiveOk);
  const struct {
    int64_t n;
    const char* name;
  } cases[] = {{-1, nullptr}, {0, nullptr}, {1, "A"}, {2, "B"}, {3, "C"}, {4, nullptr}, {1ll << 33, nullptr}};
  for (const auto& c : cases) {
    const ArchiveMember* m = find_member(directory_, c.n);
    if (c.name == nullptr) {
      EXPECT_EQ(m, nullptr) << c.n;
    } else {
      ASSERT_NE(m, nullptr) << c.n;
      EXPECT_STREQ(m->name, c.name);
    }
  }
  // Behind the record, from the first header again; each into the one record.
  EXPECT_STREQ(find_member(directory_, 3)->name, "C");
  EXPECT_STREQ(find_member(directory_, 1)->name, "A");
  EXPECT_EQ(find_member(directory_, 2), &directory_.record);
  EXPECT_EQ(directory_.member_number, 2u);
  EXPECT_EQ(directory_.member_count, 3u);
}

// The one way through the headers, as the container and the probe take
// it: the record holds each header in turn, and none after the end mark or
// a failed header.
TEST_F(DirectoryTest, ReadNextMemberKeepsTheInvariants) {
  std::vector<uint8_t> bytes = test::make_archive({stored(0, "A", 1), stored(1, "B", 1), stored(2, "C", 1)});
  ASSERT_EQ(open(bytes), kArchiveOk);
  for (const char* name : {"A", "B", "C"}) {
    ASSERT_EQ(read_next_member(directory_), kArchiveOk);
    EXPECT_EQ(directory_.current_member, &directory_.record);
    EXPECT_STREQ(directory_.current_member->name, name);
    // A member's data read in between moves the file, not the next header.
    ASSERT_TRUE(directory_.file->seek(0));
  }
  EXPECT_EQ(directory_.member_number, 3u);
  EXPECT_EQ(read_next_member(directory_), kHeaderEndOfArchive);
  EXPECT_EQ(directory_.current_member, nullptr);
  EXPECT_EQ(directory_.member_count, 3u);
  // A header that fails leaves no member in the record.
  bytes.back() = 30;
  ASSERT_EQ(open(bytes), kArchiveOk);
  EXPECT_EQ(directory_.member_count, 0u);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(read_next_member(directory_), kArchiveOk);
  EXPECT_EQ(read_next_member(directory_), kArchiveBad);
  EXPECT_EQ(directory_.current_member, nullptr);
  EXPECT_EQ(directory_.member_count, 3u);
  EXPECT_STREQ(find_member(directory_, 3)->name, "C");
}

TEST_F(DirectoryTest, CloseReleasesEverything) {
  ASSERT_EQ(open(test::make_archive({stored(0, "A", 1), stored(0, "B", 1)})), kArchiveOk);
  ASSERT_EQ(archive_read_directory(directory_), kArchiveOk);
  archive_close(directory_);
  EXPECT_EQ(directory_.path, "closed");
  EXPECT_EQ(directory_.member_count, 0u);
  EXPECT_EQ(directory_.current_member, nullptr);
  EXPECT_EQ(find_member(directory_, 1), nullptr);
  EXPECT_FALSE(directory_.file);

  ArchiveDirectory never_opened;
  EXPECT_EQ(archive_open("MISSING", never_opened), kArchiveCannotOpen);
  archive_close(never_opened);
  EXPECT_EQ(never_opened.path, "closed");
}

// The leak checker of the sanitized build tells when records are lost.
TEST_F(DirectoryTest, OpeningAgainWithoutClosingLosesNothing) {
  ASSERT_EQ(open(test::make_archive({stored(0, "A", 1), stored(0, "B", 1)})), kArchiveOk);
  ASSERT_EQ(archive_read_directory(directory_), kArchiveOk);
  ASSERT_EQ(archive_open("ARC.LZH", directory_), kArchiveOk);
  EXPECT_EQ(directory_.member_count, 0u);
  EXPECT_EQ(directory_.current_member, nullptr);
  ASSERT_EQ(archive_read_directory(directory_), kArchiveOk);
  EXPECT_EQ(directory_.member_count, 2u);
}

TEST_F(DirectoryTest, Probe) {
  platform_.add_file("GOOD", test::make_archive({stored(0, "A", 1)}));
  platform_.add_file("PLAIN", bytes_of("MThd plain file, no archive at all"));
  EXPECT_EQ(archive_probe("GOOD"), kArchiveOk);
  EXPECT_EQ(archive_probe("PLAIN"), kArchiveBad);
  EXPECT_EQ(archive_probe("MISSING"), kArchiveCannotOpen);
}

// --- the fixtures against an independent reader ----------------------------

// What the header rules make of the archives that lhasa reads otherwise.
struct Unusual {
  const char* file;
  int open_result;
  int directory_result;
  uint32_t members;
};
constexpr Unusual kUnusual[] = {
    {"os2_208_h3_lh5.lzh", kArchiveOk, kArchiveBad, 0},  // level 3 read in the level-1 layout
    {"larc333_initial.lzs", kArchiveOk, kArchiveBad, 1},  // no end-of-archive byte
    {"generated_lzs.lzs", kArchiveOk, kArchiveBad, 1},
    {"regression_truncated.lzh", kArchiveOk, kArchiveBad, 1},
};

// Names that the "after the last /" reading of lhasa's listing does not give.
struct NameOverride {
  const char* file;
  const char* name;
};
constexpr NameOverride kNames[] = {
    {"regression_badterm.lzh", "\x1B]2;MALICIOUS\a\n"},  // a control-laden base name, no type-1 header
};

std::string expected_name(const std::string& file, const std::string& listed) {
  for (const NameOverride& o : kNames)
    if (file == o.file) return o.name;
  std::string name = test::base_name(listed);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// The length of the header at `at` by the usual reading of the format, with
// the level-2 total size that the directory itself never consults.
size_t header_length(const std::vector<uint8_t>& b, size_t at) {
  uint8_t level = b[at + 20];
  if (level == 2) return b[at] | b[at + 1] << 8;
  size_t length = 2 + b[at];
  if (level == 1)
    for (size_t size = b[at + b[at]] | b[at + b[at] + 1] << 8, p = at + 2 + b[at]; size != 0;
         p += size, size = b[p - 2] | b[p - 1] << 8)
      length += size;
  return length;
}

TEST(DirectoryFixtures, HeadersAgreeWithAnIndependentReader) {
  if (test::fixtures_dir().empty()) GTEST_SKIP() << "fixtures folder absent";
  if (!test::have_program("lhasa")) GTEST_SKIP() << "lhasa not installed";
  test::FilePlatform platform;
  platform.allow_host_files(true);
  int archives = 0;
  for (const std::string& path : test::fixture_archives()) {
    const std::string file = test::base_name(path);
    SCOPED_TRACE(file);
    std::vector<test::ListedMember> listed;
    ASSERT_TRUE(test::lhasa_list(path, listed));
    const Unusual* unusual = test::row_for_file(kUnusual, file);

    ArchiveDirectory directory;
    int opened = archive_open(path, directory);
    ASSERT_EQ(opened, unusual ? unusual->open_result : kArchiveOk);
    if (opened != kArchiveOk) continue;
    ++archives;
    EXPECT_EQ(archive_read_directory(directory), unusual ? unusual->directory_result : kArchiveOk);
    ASSERT_EQ(directory.member_count, unusual ? unusual->members : listed.size());
    EXPECT_EQ(archive_probe(path), unusual ? kArchiveBad : kArchiveOk);

    const std::vector<uint8_t> bytes = test::read_host_file(path);
    for (uint32_t i = 0; i < directory.member_count; ++i) {
      const ArchiveMember& m = *find_member(directory, i + 1);
      const test::ListedMember& l = listed[i];
      EXPECT_EQ(m.method, l.method) << i;
      EXPECT_EQ(m.unpacked_size, l.unpacked_size) << i;
      EXPECT_EQ(m.packed_size, l.packed_size) << i;
      EXPECT_EQ(m.name, expected_name(file, l.name)) << i;
      // The next header lies right behind the packed data, and its own
      // length leads to the next member's data.
      size_t next = size_t{m.data_offset} + m.packed_size;
      if (unusual) continue;  // their data may run past the end of the file
      ASSERT_LT(next, bytes.size()) << i;
      if (i + 1 < directory.member_count) {
        EXPECT_EQ(find_member(directory, i + 2)->data_offset, next + header_length(bytes, next)) << i;
      } else {
        EXPECT_EQ(next, bytes.size() - 1) << "the end-of-archive byte follows the last member";
        EXPECT_EQ(bytes[next], 0);
      }
    }
    archive_close(directory);
  }
  EXPECT_GE(archives, 40);
}

TEST(DirectoryFixtures, SelfExtractingArchivesAreFound) {
  if (test::fixtures_dir().empty()) GTEST_SKIP() << "fixtures folder absent";
  test::FilePlatform platform;
  platform.allow_host_files(true);
  const std::string root = test::fixtures_dir() + "/lzh/";
  const struct {
    const char* file;
    int probe;
  } cases[] = {{"made/SFX1500.EXE", kArchiveOk},
               {"made/SFX3000.EXE", kArchiveOk},  // a sound header past the budget
               {"beyond/lh222_sfx.exe", kArchiveOk},
               {"real/lharc113_sfx.com", kArchiveOk},
               {"real/lha213_sfx.exe", kArchiveOk},
               {"real/os2_208_h3_lh5.lzh", kArchiveBad},
               {"synthetic/LH2_SMALL.ORIG", kArchiveBad}};
  for (const auto& c : cases) EXPECT_EQ(archive_probe(root + c.file), c.probe) << c.file;
}

}  // namespace
}  // namespace kavro::lha
