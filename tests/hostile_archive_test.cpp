// Hostile archives: whatever bytes a file holds, reading its directory and
// its members must end, stay inside its buffers, keep the members read
// before a bad header, and deliver no member beyond its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "lha/directory.h"
#include "lha/member_stream.h"
#include "support/bit_text.h"
#include "support/decoder_harness.h"
#include "support/file_platform.h"
#include "support/lzh_builder.h"
#include "support/lzh_fixtures.h"

namespace kavro::lha {
namespace {

using test::BitText;
using test::bytes_of;
using test::ExtendedHeader;
using test::LzhHeader;
using test::name_header;

constexpr char kPath[] = "/hostile/ARCHIVE.LZH";

struct Delivered {
  std::vector<uint8_t> bytes;
  bool ended = false;  // member_getc gave -1 before the limit
};

// The member's bytes through member_getc, at most `limit` of them.
Delivered read_member(MemberStream& stream, size_t limit) {
  Delivered out;
  for (;;) {
    int c = member_getc(stream);
    if (c < 0) {
      out.ended = true;
      return out;
    }
    out.bytes.push_back(static_cast<uint8_t>(c));
    if (out.bytes.size() >= limit) return out;
  }
}

struct Record {
  std::string name, method;
  uint32_t unpacked_size, data_offset, packed_size;
  bool operator==(const Record&) const = default;
};

struct Directory {
  int open = -1;
  int read = -1;
  std::vector<Record> members;
};

// Opens and reads the directory of `bytes` as the cataloguer does.
Directory read_directory(test::FilePlatform& platform, std::vector<uint8_t> bytes) {
  platform.add_file(kPath, std::move(bytes));
  Directory out;
  ArchiveDirectory directory;
  out.open = archive_open(kPath, directory);
  if (out.open == kArchiveOk) out.read = archive_read_directory(directory);
  for (uint32_t n = 1; n <= directory.member_count; ++n) {
    const ArchiveMember* m = find_member(directory, n);
    out.members.push_back({m->name, m->method, m->unpacked_size, m->data_offset, m->packed_size});
  }
  EXPECT_EQ(out.members.size(), directory.member_count);
  archive_close(directory);
  return out;
}

// Every member of the archive at kPath, read to its end (or `limit`).
std::vector<Delivered> read_members(size_t limit) {
  std::vector<Delivered> out;
  ArchiveDirectory directory;
  if (archive_open(kPath, directory) == kArchiveOk) archive_read_directory(directory);
  MemberStream stream;
  for (uint32_t n = 1; n <= directory.member_count; ++n) {
    if (archive_select_member(stream, directory, n) != 0) {
      out.push_back({});
      continue;
    }
    uint32_t size = directory.current_member->unpacked_size;
    Delivered got = read_member(stream, limit);
    EXPECT_LE(got.bytes.size(), uint64_t{size}) << "member " << n;
    out.push_back(std::move(got));
  }
  archive_close(directory);
  return out;
}

std::vector<uint8_t> fixture(const std::string& relative) {
  std::string root = test::fixtures_dir();
  return root.empty() ? std::vector<uint8_t>{} : test::read_host_file(root + relative);
}

LzhHeader stored(int level, const std::string& name, std::vector<uint8_t> data) {
  return test::named_header(level, name, std::move(data));
}

// --- an archive cut short at every byte ----------------------------------

// Both archives are cut after every byte: the probe never takes a cut one
// for an archive, the members whose headers lie wholly before the cut stay
// and read as before as far as their data goes, and no member reads past
// its size.
TEST(HostileArchive, TruncatedAtEveryByte) {
  for (const char* relative : {"/lzh/real/unlha32_lh2.lzh", "/lzh/real/regression_multiple.lzh"}) {
    std::vector<uint8_t> whole = fixture(relative);
    if (whole.empty()) GTEST_SKIP() << "fixtures absent";
    SCOPED_TRACE(relative);
    test::FilePlatform platform;
    Directory full = read_directory(platform, whole);
    ASSERT_EQ(full.read, kArchiveOk);
    ASSERT_FALSE(full.members.empty());
    std::vector<Delivered> intact = read_members(SIZE_MAX);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
      Directory got = read_directory(platform, part);
      ASSERT_EQ(archive_probe(kPath), kArchiveBad);
      if (got.open != kArchiveOk) {
        ASSERT_TRUE(got.members.empty());
        continue;
      }
      ASSERT_EQ(got.read, kArchiveBad);
      // Both archives have level-1 or level-2 headers, whose last byte is
      // the one before the data.
      size_t whole_headers = 0;
      while (whole_headers < full.members.size() && full.members[whole_headers].data_offset <= cut)
        ++whole_headers;
      ASSERT_EQ(got.members.size(), whole_headers);
      for (size_t i = 0; i < got.members.size(); ++i) ASSERT_EQ(got.members[i], full.members[i]);
      std::vector<Delivered> members = read_members(SIZE_MAX);
      for (size_t i = 0; i < members.size(); ++i) {
        const Record& m = full.members[i];
        ASSERT_TRUE(members[i].ended);
        // A decoder reads nothing past the packed data.
        if (uint64_t{m.data_offset} + m.packed_size <= cut) {
          ASSERT_EQ(members[i].bytes, intact[i].bytes);
        }
        if (m.method == "-lh0-") {
          ASSERT_EQ(members[i].bytes.size(), std::min<size_t>(m.unpacked_size, cut - m.data_offset));
        } else {
          // Cut data is used up early: the member ends with what it decoded
          // until then.
          ASSERT_LE(members[i].bytes.size(), m.unpacked_size);
          ASSERT_TRUE(std::equal(members[i].bytes.begin(), members[i].bytes.end(), intact[i].bytes.begin()));
        }
      }
    }
  }
}

// --- header sizes that point past the end or wrap ------------------------

struct SizeCase {
  const char* what;
  std::vector<uint8_t> bytes;
  int read_result;
  size_t members;
};

std::vector<uint8_t> two_stored_members(int64_t first_packed_size) {
  LzhHeader first = stored(0, "FIRST.MID", test::pattern_bytes(300));
  first.packed_size = first_packed_size;
  return test::make_archive({first, stored(0, "SECOND.MID", test::pattern_bytes(50, 7))});
}

std::vector<SizeCase> size_cases() {
  std::vector<SizeCase> cases;
  {
    // The header size byte claims 255 bytes of a 40-byte header: the data
    // lies past the end of the file, and so does the next header.
    std::vector<uint8_t> a = test::make_archive({stored(0, "A.MID", test::pattern_bytes(10))});
    a[0] = 0xFF;
    cases.push_back({"level-0 header size past the end", a, kArchiveBad, 1});
  }
  cases.push_back({"packed size of 4 GiB - 1", two_stored_members(0xFFFFFFFF), kArchiveBad, 1});
  {
    // A packed size that, added in 32 bits, brings the next header back to
    // the first one: the directory would never end.
    std::vector<test::Placed> placed;
    std::vector<uint8_t> a = test::make_archive({stored(0, "LOOP.MID", test::pattern_bytes(20))}, &placed);
    uint32_t wrap = static_cast<uint32_t>(0x100000000ull - (placed[0].data - placed[0].header));
    std::memcpy(&a[7], &wrap, 4);
    cases.push_back({"packed size that wraps back to its own header", a, kArchiveBad, 1});
  }
  for (int level : {1, 2}) {
    // The first member's packed size ends exactly at the end of the file.
    std::vector<uint8_t> a = test::make_archive({stored(level, "END.MID", test::pattern_bytes(30))});
    a.pop_back();
    cases.push_back({"no end-of-archive byte", a, kArchiveBad, 1});
  }
  {
    // Level 1: a packed size of 3 where its extended header alone is 23
    // bytes. Its packed data would be 3 - 25 bytes long, some 4 GiB in 32
    // bits: no header says that.
    LzhHeader first = stored(1, "FIRST.MID", test::pattern_bytes(300));
    first.extended = {ExtendedHeader{0x7F, std::vector<uint8_t>(20, 0)}};
    first.packed_size = 3;
    cases.push_back({"level-1 packed size below its chain", test::make_archive({first}), kArchiveBad, 0});
  }
  {
    // Level 2: the first extended header is 32 KiB long in a file of 60 bytes.
    std::vector<uint8_t> a = test::make_archive({stored(2, "A.MID", test::pattern_bytes(5))});
    a[24] = 0x00;
    a[25] = 0x80;
    cases.push_back({"extended header size past the end", a, kArchiveBad, 0});
  }
  return cases;
}

TEST(HostileArchive, HeaderSizesPastTheEndOrWrapping) {
  test::FilePlatform platform;
  for (const SizeCase& c : size_cases()) {
    SCOPED_TRACE(c.what);
    auto start = std::chrono::steady_clock::now();
    Directory got = read_directory(platform, c.bytes);
    EXPECT_EQ(got.open, kArchiveOk);
    EXPECT_EQ(got.read, c.read_result);
    EXPECT_EQ(got.members.size(), c.members);
    EXPECT_EQ(archive_probe(kPath) == kArchiveOk, c.read_result == kArchiveOk && c.members > 0);
    // A stored member whose data lies past the end delivers what the file
    // still holds, never more than its size.
    for (const Delivered& member : read_members(SIZE_MAX)) EXPECT_TRUE(member.ended);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

// --- extended-header chains that loop or sum past 65535 ------------------

std::vector<uint8_t> level2_with_chain(const std::vector<uint8_t>& chain) {
  // A level-2 header whose chain is given raw, from the first size on.
  std::vector<uint8_t> a = test::make_archive({stored(2, "C.MID", {})});
  a.resize(24);
  a.insert(a.end(), chain.begin(), chain.end());
  a.push_back(0);
  return a;
}

void put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

TEST(HostileArchive, ExtendedHeaderChainsThatLoopOrOverflow) {
  test::FilePlatform platform;
  struct Case {
    const char* what;
    std::vector<uint8_t> chain;
    int read_result;
  };
  std::vector<Case> cases;
  {
    // 5 + 65531 = 65536: a 16-bit total would wrap to 0 and go round again.
    std::vector<uint8_t> chain;
    put16(chain, 5);
    chain.insert(chain.end(), {0x7F, 'x', 'y'});
    put16(chain, 65531);
    chain.resize(70000, 0x41);
    cases.push_back({"sizes that wrap a 16-bit total", chain, kArchiveBad});
  }
  {
    // Two genuine headers of 40,000 and 30,000 bytes.
    std::vector<uint8_t> chain;
    put16(chain, 40000);
    chain.push_back(0x7F);
    chain.resize(40000, 0x20);
    put16(chain, 30000);
    chain.push_back(0x7F);
    chain.resize(70000, 0x20);
    put16(chain, 0);
    cases.push_back({"sizes that sum past 65535", chain, kArchiveBad});
  }
  {
    // 2-byte steps: each size is the next one's neighbour; 32,768 of them
    // pass the limit.
    std::vector<uint8_t> chain;
    for (int i = 0; i < 40000; ++i) put16(chain, 2);
    cases.push_back({"a long chain of 2-byte steps", chain, kArchiveBad});
  }
  {
    // A name header of 2 bytes would have a name of -1 bytes.
    std::vector<uint8_t> chain;
    put16(chain, 2);
    chain.push_back(1);
    chain.push_back(0);
    put16(chain, 0);
    cases.push_back({"a name header shorter than its type byte", chain, kArchiveBad});
  }
  {
    // The longest total a chain may have: 65535, ended by its 0.
    std::vector<uint8_t> chain;
    put16(chain, 65535);
    chain.push_back(0x7F);
    chain.resize(65535, 0x20);
    put16(chain, 0);
    cases.push_back({"a chain of exactly 65535 bytes", chain, kArchiveOk});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto start = std::chrono::steady_clock::now();
    Directory got = read_directory(platform, level2_with_chain(c.chain));
    EXPECT_EQ(got.read, c.read_result);
    EXPECT_EQ(got.members.size(), c.read_result == kArchiveOk ? 1u : 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

// --- names of 101 characters and more ------------------------------------

TEST(HostileArchive, LongNames) {
  test::FilePlatform platform;
  const std::string a101(101, 'a');
  struct Case {
    const char* what;
    LzhHeader header;
    size_t name_size;  // the name read, kept whole
  };
  LzhHeader type1_100 = stored(1, "B.MID", {1, 2, 3});
  type1_100.extended = {name_header(std::string(96, 'n') + ".MID")};
  LzhHeader type1_101 = type1_100;
  type1_101.extended = {name_header(std::string(97, 'n') + ".MID")};
  LzhHeader type1_102 = type1_100;
  type1_102.extended = {name_header(std::string(98, 'n') + ".MID")};
  LzhHeader level2_long = stored(2, std::string(200, 'z'), {1});
  const std::vector<Case> cases = {
      {"level 0, 101 characters", stored(0, a101, {1, 2, 3}), 101},
      {"level 0, 102 characters", stored(0, a101 + "b", {1, 2, 3}), 102},
      {"level 0, 101 characters behind a directory", stored(0, "DIR\\" + a101, {1}), 101},
      {"level 0, 102 characters behind a directory", stored(0, "DIR\\" + a101 + "b", {1}), 102},
      {"level 0, 150 characters", stored(0, std::string(146, 'q') + ".MID", {1}), 150},
      {"level 1, 102 characters", stored(1, a101 + "b", {1}), 102},
      {"type-1 name of 100 characters", type1_100, 100},
      {"type-1 name of 101 characters", type1_101, 101},
      {"type-1 name of 102 characters", type1_102, 102},
      {"level 2, type-1 name of 200 characters", level2_long, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The members around a long name are read; the long one is read too,
    // to be named in its note (the container's test shows the note).
    Directory got = read_directory(
        platform, test::make_archive({stored(0, "GOOD.MID", {9}), c.header, stored(1, "AFTER.MID", {8})}));
    ASSERT_EQ(got.read, kArchiveOk);
    ASSERT_EQ(got.members.size(), 3u);
    EXPECT_EQ(got.members[0].name, "GOOD.MID");
    EXPECT_EQ(got.members[1].name.size(), c.name_size);
    EXPECT_EQ(got.members[2].name, "AFTER.MID");
  }
}

// --- zero-size members, of every method ----------------------------------

TEST(HostileArchive, ZeroSizeMembersOfEveryMethod) {
  test::FilePlatform platform;
  for (const MethodName& method : method_names) {
    SCOPED_TRACE(method.text);
    LzhHeader empty = stored(1, "EMPTY.MID", {});
    empty.method = method.text;
    LzhHeader after = stored(1, "AFTER.MID", test::pattern_bytes(100));
    platform.add_file(kPath, test::make_archive({empty, after}));
    ArchiveDirectory directory;
    ASSERT_EQ(archive_open(kPath, directory), kArchiveOk);
    ASSERT_EQ(archive_read_directory(directory), kArchiveOk);
    MemberStream stream;
    ASSERT_EQ(archive_select_member(stream, directory, 1), 0);
    EXPECT_EQ(member_getc(stream), -1);
    EXPECT_EQ(member_seek(stream, 0, 0), 0);
    EXPECT_EQ(member_seek(stream, 1, 0), -1);
    EXPECT_EQ(member_seek(stream, -1, 2), -1);
    EXPECT_EQ(member_tell(stream), 0u);
    EXPECT_EQ(member_getc(stream), -1);
    ASSERT_EQ(archive_select_member(stream, directory, 2), 0);
    EXPECT_EQ(read_member(stream, SIZE_MAX).bytes, test::pattern_bytes(100));
    archive_close(directory);
  }
}

// --- members that claim far more bytes than their data holds -------------

// A decoded member ends where its packed data is used up, as a stored one
// ends where its data does: a claim of 4 GiB costs no more than the data.
TEST(HostileArchive, MembersClaimingFarMoreThanTheirData) {
  test::FilePlatform platform;
  for (uint32_t claimed : {uint32_t{1} << 18, uint32_t{0xFFFFFFFF}})
  for (const MethodName& method : method_names) {
    SCOPED_TRACE(std::string(method.text) + " claiming " + std::to_string(claimed));
    LzhHeader greedy = stored(0, "GREEDY.MID", test::pattern_bytes(16));
    greedy.method = method.text;
    greedy.unpacked_size = claimed;
    std::vector<uint8_t> bytes = test::make_archive({greedy});
    platform.add_file(kPath, bytes);
    auto start = std::chrono::steady_clock::now();
    std::vector<Delivered> members = read_members(SIZE_MAX);
    ASSERT_EQ(members.size(), 1u);
    ASSERT_TRUE(members[0].ended);
    if (method.decode == nullptr) {
      // The data runs on into what follows it in the file: the end byte.
      EXPECT_EQ(members[0].bytes.size(), 17u);
    } else {
      // The 16 bytes give a few dozen before they are used up.
      EXPECT_LE(members[0].bytes.size(), 1000u);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
}

// --- corrupt Huffman block headers ---------------------------------------

// -lh4-/-lh5- block header parts.
BitText& single(BitText& bits, unsigned width, unsigned value) { return bits.field(0, width).field(value, width); }

struct HuffmanCase {
  const char* what;
  const char* method;
  std::vector<uint8_t> packed;
};

std::vector<HuffmanCase> huffman_cases() {
  std::vector<HuffmanCase> cases;
  auto lh5 = [&](const char* what, BitText bits) {
    cases.push_back({what, "-lh5-", bits.bytes()});
    cases.push_back({what, "-lh4-", bits.bytes()});
  };
  {
    // Every code-length symbol is 4 (a length of 2), and the count asks for
    // 511 lengths of the 510-symbol alphabet.
    BitText b;
    b.field(100, 16);
    single(b, 5, 4);
    b.field(511, 9);
    single(b, 4, 0);
    lh5("511 code lengths", b);
  }
  {
    // Code-length symbol 2 is a run of 20 + 9 bits of zero lengths: 531 at once.
    BitText b;
    b.field(100, 16);
    single(b, 5, 2);
    b.field(510, 9).field(511, 9);
    single(b, 4, 0);
    lh5("a zero run past 510", b);
  }
  {
    // A code-length-code length of 7 + 10 = 17.
    BitText b;
    b.field(100, 16).field(3, 5);
    b.bits("111 1111111111 0").bits("010 011").field(0, 2);
    single(b, 9, 'A');
    single(b, 4, 0);
    lh5("a code length above 16", b);
  }
  // The all-ones input that the end of the file gives: lengths of 20.
  lh5("nothing but the end of the file", BitText());
  {
    // 19 code-length-code lengths of 1: the code space is overfilled 9.5 times.
    BitText b;
    b.field(100, 16).field(19, 5);
    for (int i = 0; i < 19; ++i) {
      b.bits("001");
      if (i == 2) b.field(0, 2);
    }
    b.field(40, 9);
    for (int i = 0; i < 40; ++i) b.bits(i % 2 ? "1" : "0");
    single(b, 4, 0);
    lh5("an overfilled code-length code", b);
  }
  {
    // 510 literal-or-length codes of 16 bits: a subtree below most entries.
    BitText b;
    b.field(100, 16);
    single(b, 5, 18);
    b.field(510, 9);
    b.field(14, 4);
    for (int i = 0; i < 14; ++i) b.bits("111 111111111 0");  // position lengths of 16
    lh5("long codes needing many tree nodes", b);
  }
  {
    // Overfilled, and with long codes: 300 lengths of 8, then 210 of 13.
    BitText b;
    b.field(100, 16).field(19, 5);
    for (int i = 0; i < 19; ++i) {
      b.bits(i == 10 || i == 15 ? "010" : "000");  // symbols 10 (length 8) and 15 (13), 2 bits each
      if (i == 2) b.field(0, 2);
    }
    b.field(510, 9);
    for (int i = 0; i < 510; ++i) b.bits(i < 300 ? "00" : "01");
    single(b, 4, 3);
    lh5("an overfilled code of long lengths", b);
  }
  for (unsigned v : {510u, 511u}) {
    BitText b;
    b.field(100, 16);
    single(b, 5, 4);
    single(b, 9, v);
    single(b, 4, 0);
    lh5("a single literal-or-length value outside the alphabet", b);
  }
  for (unsigned v : {19u, 31u}) {
    BitText b;
    b.field(100, 16);
    single(b, 5, v);
    b.field(20, 9);
    single(b, 4, 0);
    lh5("a single code-length value outside the alphabet", b);
  }
  for (unsigned v : {14u, 15u}) {
    BitText b;
    b.field(100, 16);
    single(b, 5, 4);
    single(b, 9, 300);  // every code a match, so positions are read
    single(b, 4, v);
    lh5("a single position value outside the alphabet", b);
  }
  // -lh3-: 286 code lengths as a flag bit and 4 bits each.
  for (unsigned v : {286u, 511u}) {
    BitText b;
    b.field(100, 16).bits("1 0000  1 0000  1 0000").field(v, 9).bits("0");
    cases.push_back({"-lh3- single value outside the alphabet", "-lh3-", b.bytes()});
  }
  {
    BitText b;
    b.field(100, 16).bits("1 0001");
    for (int i = 1; i < 286; ++i) b.bits("1 0000");
    b.bits("0");
    cases.push_back({"-lh3- code lengths of 1 overfilling the code", "-lh3-", b.bytes()});
  }
  {
    BitText b;
    b.field(100, 16).bits("1 0000  1 0000  1 0000").field(300, 9).bits("1");
    for (int i = 0; i < 128; ++i) b.field(15, 4);
    cases.push_back({"-lh3- 128 position lengths of 15", "-lh3-", b.bytes()});
  }
  return cases;
}

TEST(HostileArchive, CorruptHuffmanHeaders) {
  test::FilePlatform platform;
  constexpr uint32_t kSize = 70000;  // past one block of 65536 codes when each is a literal
  for (const HuffmanCase& c : huffman_cases()) {
    SCOPED_TRACE(std::string(c.method) + ": " + c.what);
    LzhHeader h = stored(1, "BAD.MID", c.packed);
    h.method = c.method;
    h.unpacked_size = kSize;
    const std::vector<uint8_t> archive = test::make_archive({h});
    platform.add_file(kPath, archive);
    ArchiveDirectory directory;
    ASSERT_EQ(archive_open(kPath, directory), kArchiveOk);
    ASSERT_EQ(archive_read_directory(directory), kArchiveOk);
    MemberStream stream;
    ASSERT_EQ(archive_select_member(stream, directory, 1), 0);
    Delivered first = read_member(stream, SIZE_MAX);
    ASSERT_TRUE(first.ended);
    // The member ends at its size or where its data is used up, with the
    // bytes that the method gives for the data.
    ASSERT_LE(first.bytes.size(), kSize);
    test::DecoderHarness by_hand(static_cast<unsigned>(find_method(c.method)), archive,
                                 directory.current_member->data_offset);
    EXPECT_EQ(by_hand.decode(static_cast<uint32_t>(first.bytes.size())), first.bytes);
    // The restart yields the same bytes: nothing depended on stale state.
    ASSERT_EQ(member_seek(stream, 0, 0), 0);
    EXPECT_EQ(read_member(stream, SIZE_MAX).bytes, first.bytes);
    archive_close(directory);
  }
}

}  // namespace
}  // namespace kavro::lha
