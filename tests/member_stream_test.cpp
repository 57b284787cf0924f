#include "lha/member_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lha/code_loop.h"
#include "support/crc16.h"
#include "support/lzh_builder.h"
#include "support/host_files.h"
#include "support/lzh_fixtures.h"
#include "support/lzh_members.h"
#include "support/shell_run.h"
#include "support/file_platform.h"

namespace kavro::lha {
namespace {

using test::LzhHeader;

// --- a scripted decoding method ---------------------------------------------
//
// Its packed data is a script: 'L' b is the literal b, 'M' c0 c1 d0 d1 the
// match code c with distance d. Past the script it keeps yielding literals,
// as a decoder of damaged data does.

struct ScriptState {
  int starts = 0;
  unsigned distance = 0;
  uint32_t window_size = 0;
  uint16_t dictionary_bits = 0;
  bool window_was_spaces = false;
};
ScriptState script_state;

int script_code(Decoder& d, BitReader&) {
  int op = d.archive_file->getc();
  if (op == 'L') return d.archive_file->getc();
  if (op != 'M') return '?';
  int code = d.archive_file->getc();
  code |= d.archive_file->getc() << 8;
  script_state.distance = static_cast<unsigned>(d.archive_file->getc());
  script_state.distance |= static_cast<unsigned>(d.archive_file->getc()) << 8;
  return code;
}

unsigned script_position(Decoder&, BitReader&, uint32_t, uint32_t) { return script_state.distance; }

void script_start(Decoder& d) {
  ++script_state.starts;
  script_state.window_size = d.window_size;
  script_state.dictionary_bits = d.dictionary_bits;
  script_state.window_was_spaces = true;
  for (unsigned i = 0; i < d.window_size; ++i)
    if (d.window[i] != kWindowFill) script_state.window_was_spaces = false;
}

constexpr DecodeMethod kScript = method_row<script_code, script_position, script_start>();
// Every decoded row scripted.
const DecodeMethod* const kScriptedMethods[kMethodCount] = {nullptr, &kScript, &kScript, &kScript,
                                                            &kScript, &kScript, &kScript, &kScript,
                                                            nullptr, &kScript, &kScript};

struct Token {
  bool literal;
  uint8_t byte;
  unsigned length, distance;
};

struct Script {
  std::vector<Token> tokens;
  Script& lit(uint8_t b) {
    tokens.push_back({true, b, 0, 0});
    return *this;
  }
  Script& lits(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) lit(b);
    return *this;
  }
  Script& match(unsigned length, unsigned distance) {
    tokens.push_back({false, 0, length, distance});
    return *this;
  }
  std::vector<uint8_t> packed(int length_offset) const {
    std::vector<uint8_t> out;
    for (const Token& t : tokens) {
      if (t.literal) {
        out.push_back('L');
        out.push_back(t.byte);
      } else {
        unsigned code = t.length + static_cast<unsigned>(length_offset);
        out.insert(out.end(), {'M', static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
                               static_cast<uint8_t>(t.distance), static_cast<uint8_t>(t.distance >> 8)});
      }
    }
    return out;
  }
  // The bytes as one unbroken decoding gives them, every match copied whole.
  std::vector<uint8_t> expected(unsigned window_size) const {
    std::vector<uint8_t> ring(window_size, kWindowFill), out;
    const unsigned mask = window_size - 1;
    for (const Token& t : tokens) {
      if (t.literal) {
        ring[out.size() & mask] = t.byte;
        out.push_back(t.byte);
        continue;
      }
      unsigned source = static_cast<unsigned>(out.size()) - t.distance - 1;
      for (unsigned k = 0; k < t.length; ++k, ++source) {
        uint8_t b = ring[source & mask];
        ring[out.size() & mask] = b;
        out.push_back(b);
      }
    }
    return out;
  }
};

// Literals and matches of many lengths and distances, ending exactly at `size`.
Script mixed_script(size_t size, unsigned window_size) {
  Script s;
  size_t made = 0;
  for (unsigned i = 0; made + 60 < size; ++i) {
    for (int k = 0; k < 3; ++k, ++made) s.lit(static_cast<uint8_t>(i * 13 + k));
    unsigned length = 3 + i % 50;
    s.match(length, (i * 389 + 7) % window_size);
    made += length;
  }
  while (made < size) s.lit(static_cast<uint8_t>(made++ * 5));
  return s;
}

// --- fixtures of the tests --------------------------------------------------

class MemberStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { script_state = ScriptState{}; }
  void TearDown() override { archive_close(directory_); }

  // Opens an archive of the headers and reads its directory.
  void load(const std::vector<LzhHeader>& headers, bool end = true) {
    std::vector<uint8_t> bytes = test::make_archive(headers);
    if (!end) bytes.pop_back();  // the member's data then runs to the end of the file
    archive_close(directory_);
    control_ = platform_.add_file("ARC.LZH", bytes);
    ASSERT_EQ(archive_open("ARC.LZH", directory_), kArchiveOk);
    ASSERT_EQ(archive_read_directory(directory_), end ? kArchiveOk : kArchiveBad);
    ASSERT_EQ(directory_.member_count, headers.size());
  }

  test::FilePlatform platform_;
  std::shared_ptr<test::MemoryFileControl> control_;
  ArchiveDirectory directory_;
  std::unique_ptr<MemberStream> stream_ = std::make_unique<MemberStream>(kScriptedMethods);
};

LzhHeader stored_member(const std::vector<uint8_t>& data, const std::string& method = "-lh0-", int level = 1) {
  LzhHeader h;
  h.level = level;
  h.name = "M.BIN";
  h.method = method;
  h.data = data;
  return h;
}

LzhHeader scripted_member(const Script& script, const std::string& method, uint32_t size) {
  LzhHeader h;
  h.level = 2;
  h.method = method;
  h.data = script.packed(method == "-lzs-" ? 254 : 253);
  h.unpacked_size = size;
  return h;
}

std::vector<int> read_all(MemberStream& s, size_t limit = 1u << 24) {
  std::vector<int> out;
  for (int c; out.size() < limit && (c = member_getc(s)) >= 0;) out.push_back(c);
  return out;
}

std::vector<int> as_ints(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// --- selection --------------------------------------------------------------

TEST_F(MemberStreamTest, Selection) {
  LzhHeader capitals = stored_member(test::pattern_bytes(5), "-LH0-");
  load({stored_member(test::pattern_bytes(5)), capitals, stored_member(test::pattern_bytes(5), "-lhd-"),
        stored_member(test::pattern_bytes(5), "-lh3-"), stored_member(test::pattern_bytes(5), "-lz4-"),
        scripted_member(Script().lit('a'), "-lh1-", 1)});
  const struct {
    int64_t n;
    int result;
    int method_index;
  } cases[] = {
      {1, 0, 0},
      {2, -1, kUnknownMethod},  // the comparison is exact: capitals are another method
      {3, -1, kUnknownMethod},  // a folder entry, outside the eleven
      {4, 0, 3},
      {5, 0, 8},
      {6, 0, 1},
      {0, -1, -1},
      {7, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(archive_select_member(*stream_, directory_, c.n), c.result);
    EXPECT_EQ(stream_->ready(), c.result == 0);
    if (c.method_index >= 0) {
      EXPECT_EQ(stream_->method_index(), c.method_index);
      EXPECT_EQ(directory_.current_member, find_member(directory_, c.n));
    } else {
      EXPECT_EQ(directory_.current_member, nullptr);
    }
    if (c.result != 0) {
      // Nothing may be read after a failed selection.
      EXPECT_EQ(member_getc(*stream_), -1);
      EXPECT_EQ(member_seek(*stream_, 0, 0), -1);
      EXPECT_EQ(member_getc(*stream_), -1);
    } else {
      EXPECT_EQ(member_tell(*stream_), 0u);
      EXPECT_GE(member_getc(*stream_), 0);
    }
  }
}

TEST(MethodNames, LookupAlwaysStops) {
  EXPECT_EQ(find_method("-lh0-"), 0);
  EXPECT_EQ(find_method("-lz5-"), 7);
  EXPECT_EQ(find_method("-lz4-"), 8);
  EXPECT_EQ(find_method("-lh6-"), 9);
  EXPECT_EQ(find_method("-lh7-"), 10);
  EXPECT_EQ(find_method("-lhd-"), kUnknownMethod);
  EXPECT_EQ(find_method("-lh5-xyz"), 5);  // only five bytes are compared
  const struct {
    const char* method;
    uint32_t window;
  } windows[] = {{"-lh0-", 8192}, {"-lh1-", 4096}, {"-lh2-", 8192}, {"-lh3-", 8192}, {"-lh4-", 4096},
                 {"-lh5-", 8192}, {"-lzs-", 2048}, {"-lz5-", 4096}, {"-lz4-", 8192}, {"-lh6-", 32768},
                 {"-lh7-", 65536}};
  for (const auto& w : windows)
    EXPECT_EQ(1u << method_names[find_method(w.method)].dictionary_bits, w.window) << w.method;
}

TEST_F(MemberStreamTest, StartSeesTheWindowOfItsMethod) {
  const struct {
    const char* method;
    uint32_t window;
    uint16_t bits;
  } cases[] = {{"-lh1-", 4096, 12}, {"-lh2-", 8192, 13}, {"-lh4-", 4096, 12},
               {"-lh5-", 8192, 13}, {"-lzs-", 2048, 11}, {"-lz5-", 4096, 12},
               {"-lh6-", 32768, 15}, {"-lh7-", 65536, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    load({scripted_member(mixed_script(9000, c.window), c.method, 9000)});
    // Dirty the whole window first: a member's window starts as spaces.
    ASSERT_EQ(archive_select_member(*stream_, directory_, 1), 0);
    read_all(*stream_);
    script_state = ScriptState{};
    ASSERT_EQ(archive_select_member(*stream_, directory_, 1), 0);
    EXPECT_EQ(script_state.starts, 1);
    EXPECT_EQ(script_state.window_size, c.window);
    EXPECT_EQ(script_state.dictionary_bits, c.bits);
    EXPECT_TRUE(script_state.window_was_spaces);
    EXPECT_EQ(stream_->window_size(), c.window);
    EXPECT_EQ(read_all(*stream_), as_ints(mixed_script(9000, c.window).expected(c.window)));
  }
}

// --- reading ----------------------------------------------------------------

TEST_F(MemberStreamTest, StoredMembersAreCopiedInBlocks) {
  const std::vector<uint8_t> big = test::pattern_bytes(100000, 3);
  const std::vector<uint8_t> small = test::pattern_bytes(700, 9);
  load({stored_member({}), stored_member(big), stored_member(small, "-lz4-", 0)});

  ASSERT_EQ(archive_select_member(*stream_, directory_, 1), 0);
  EXPECT_EQ(member_getc(*stream_), -1);
  EXPECT_EQ(member_getc(*stream_), -1);

  ASSERT_EQ(archive_select_member(*stream_, directory_, 2), 0);
  EXPECT_EQ(member_getc(*stream_), big[0]);
  EXPECT_EQ(stream_->decoded_count(), 8192u);
  std::vector<int> rest = read_all(*stream_);
  rest.insert(rest.begin(), big[0]);
  EXPECT_EQ(rest, as_ints(big));
  EXPECT_EQ(member_tell(*stream_), 100000u);
  EXPECT_EQ(member_getc(*stream_), -1);

  ASSERT_EQ(archive_select_member(*stream_, directory_, 3), 0);
  EXPECT_EQ(read_all(*stream_), as_ints(small));
}

// The data of a stored member ends before its size: the stream ends there.
TEST_F(MemberStreamTest, StoredDataShorterThanItsSizeEnds) {
  for (size_t present : {size_t{0}, size_t{3000}, size_t{8192 + 100}}) {
    SCOPED_TRACE(present);
    LzhHeader h = stored_member(test::pattern_bytes(present));
    h.unpacked_size = 20000;
    load({h}, /*end=*/false);
    ASSERT_EQ(archive_select_member(*stream_, directory_, 1), 0);
    EXPECT_EQ(read_all(*stream_), as_ints(h.data));
    EXPECT_EQ(member_getc(*stream_), -1);
    EXPECT_EQ(member_tell(*stream_), present);
    // A forward seek behind the data fails where the data ended.
    EXPECT_EQ(member_seek(*stream_, 15000, 0), -1);
    EXPECT_EQ(member_tell(*stream_), present);
    if (present > 10) {
      EXPECT_EQ(member_seek(*stream_, static_cast<int32_t>(present - 10), 0), 0);
      EXPECT_EQ(read_all(*stream_), as_ints(std::vector<uint8_t>(h.data.end() - 10, h.data.end())));
    }
  }
}

TEST_F(MemberStreamTest, MatchesCutByTheEndOfABlockGoOnInTheNext) {
  // Matches cut by the end of a block after a few of their bytes, and one
  // longer than a whole block.
  Script s;
  s.lits(test::pattern_bytes(8190)).match(10, 5).lits(test::pattern_bytes(8180, 1)).match(200, 0);
  s.lits(test::pattern_bytes(16384 - 8190 - 10 - 8180 - 200 + 8192 - 1, 2)).match(9000, 4000).lit('z');
  std::vector<uint8_t> expected = s.expected(8192);
  load({scripted_member(s, "-lh5-", static_cast<uint32_t>(expected.size()))});
  ASSERT_EQ(archive_select_member(*stream_, directory_, 1), 0);
  EXPECT_EQ(read_all(*stream_), as_ints(expected));
}

TEST_F(MemberStreamTest, ReadDeliversWhatGetcDoes) {
  Script s;
  s.lits(test::pattern_bytes(8190)).match(10, 5).lits(test::pattern_bytes(9000, 1)).match(300, 7000);
  std::vector<uint8_t> expected = s.expected(8192);
  load({scripted_member(s, "-lh5-", static_cast<uint32_t>(expected.size()))});
  ASSERT_EQ(archive_select_member(*stream_, directory_, 1), 0);
  std::vector<uint8_t> got;
  // Pieces shorter than, across and longer than a block.
  for (size_t piece : {1, 7, 8180, 3000, 20000}) {
    std::vector<uint8_t> buffer(piece);
    size_t n = member_read(*stream_, buffer.data(), piece);
    got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(member_tell(*stream_), got.size());
  }
  EXPECT_EQ(got, expected);
  uint8_t rest[4];
  EXPECT_EQ(member_read(*stream_, rest, sizeof rest), 0u);
  EXPECT_EQ(member_getc(*stream_), -1);
  ASSERT_EQ(member_seek(*stream_, 5, 0), 0);
  ASSERT_EQ(member_read(*stream_, rest, sizeof rest), sizeof rest);
  EXPECT_EQ(std::vector<uint8_t>(rest, rest + 4), std::vector<uint8_t>(expected.begin() + 5, expected.begin() + 9));
  EXPECT_EQ(member_getc(*stream_), expected[9]);
}

TEST_F(MemberStreamTest, LzsCodesAreOneByteShorter) {
  Script s;
  s.lits({'a', 'b'}).match(2, 1).match(5, 0).lits(test::pattern_bytes(2100)).match(40, 2047);
  std::vector<uint8_t> expected = s.expected(2048);
  ASSERT_EQ(std::string(expected.begin(), expected.begin() + 9), "ababbbbbb");
  load({scripted_member(s, "-lzs-", static_cast<uint32_t>(expected.size()))});
  ASSERT_EQ(archive_select_member(*stream_, directory_, 1), 0);
  EXPECT_EQ(stream_->window_size(), 2048);
  EXPECT_EQ(read_all(*stream_), as_ints(expected));
}

// The last match of damaged data may run past the member's size; the member
// still ends exactly at its size, also when the match is cut by a block end,
// and a seek back into the last block is served from the window.
TEST_F(MemberStreamTest, DamagedLastMatchEndsAtTheMemberSize) {
  const struct {
    const char* what;
    size_t literals;
    unsigned match;
    uint32_t size;
  } cases[] = {
      {"inside a block", 8, 5, 10},
      {"cut by the block end", 8190, 10, 8191},
      {"past the block end", 8190, 10, 8193},
      {"size reached just before the match", 8190, 10, 8190},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Script s;
    s.lits(test::pattern_bytes(c.literals)).match(c.match, 2);
    load({scripted_member(s, "-lh5-", c.size)});
    ASSERT_EQ(archive_select_member(*stream_, directory_, 1), 0);
    std::vector<uint8_t> expected = s.expected(8192);
    expected.resize(c.size);
    EXPECT_EQ(read_all(*stream_), as_ints(expected));
    EXPECT_EQ(member_getc(*stream_), -1);
    EXPECT_EQ(member_tell(*stream_), c.size);
    ASSERT_EQ(member_seek(*stream_, -1, 2), 0);
    EXPECT_EQ(member_getc(*stream_), expected.back());
    EXPECT_EQ(member_getc(*stream_), -1);
  }
}

// A method for a member of 4 GiB - 1 bytes that would take too long to
// decode: far from the end a block counts as decoded at once (its bytes
// are whatever the window holds), near the end the block loop runs on
// matches of 256 bytes, one of which reaches the last byte of the member.
constexpr uint32_t kLargestSize = 0xFFFFFFFF;
constexpr uint32_t kNearTheEnd = 3 * 8192;

int long_match_code(Decoder&, BitReader&) { return 253 + 256; }
unsigned long_match_position(Decoder&, BitReader&, uint32_t, uint32_t) { return 100; }
void no_start(Decoder&) {}

void skipping_run_codes(CodeRun& run) {
  if (run.member_size - run.decoded > kNearTheEnd) {
    run.decoded += run.block_end - run.available;
    run.available = run.block_end;
    run.match_to_copy = false;
    return;
  }
  run_codes<long_match_code, long_match_position>(run);
}

// In 32 bits the count of decoded bytes would pass 4 GiB inside the last
// match and wrap round to 0, and the member would go on for another 4 GiB.
TEST_F(MemberStreamTest, AMatchAcrossTheEndOfA4GiBMemberEndsIt) {
  DecodeMethod skipping = method_row<long_match_code, long_match_position, no_start>();
  skipping.run_codes = skipping_run_codes;
  const DecodeMethod* const methods[kMethodCount] = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     &skipping, nullptr, nullptr, nullptr};
  MemberStream stream(methods);
  LzhHeader h = stored_member({}, "-lh5-");
  h.unpacked_size = kLargestSize;
  load({h});
  ASSERT_EQ(archive_select_member(stream, directory_, 1), 0);
  ASSERT_EQ(member_seek(stream, -300, 2), 0);
  EXPECT_EQ(read_all(stream, 100000).size(), 300u);
  EXPECT_EQ(member_tell(stream), kLargestSize);
  EXPECT_EQ(stream.decoded_count(), kLargestSize);
  ASSERT_EQ(member_seek(stream, -1, 2), 0);
  EXPECT_GE(member_getc(stream), 0);
  EXPECT_EQ(member_getc(stream), -1);
}

// --- seeking ----------------------------------------------------------------

enum class Op { kRead, kSeek, kTell, kDecoded, kStarts };

struct Step {
  Op op;
  int64_t value = 0;          // bytes to read, offset, or the expected count
  int origin = 0;
  int result = 0;             // of the seek
  uint32_t position = 0;      // after the seek
};

Step read(int64_t n) { return {Op::kRead, n}; }
Step seek(int64_t offset, int origin, int result, uint32_t position) {
  return {Op::kSeek, offset, origin, result, position};
}
Step tell(uint32_t p) { return {Op::kTell, p}; }
Step decoded(uint32_t n) { return {Op::kDecoded, n}; }
Step starts(int n) { return {Op::kStarts, n}; }

enum class Member { kStored50, kStored100000, kScripted30000, kLzs5000 };

struct SeekCase {
  const char* what;
  Member member;
  std::vector<Step> steps;
};

TEST_F(MemberStreamTest, Seeking) {
  const SeekCase cases[] = {
      {"back within the block is served from the window", Member::kStored50,
       {read(10), seek(-4, 1, 0, 6), tell(6), decoded(50), read(1), decoded(50)}},
      {"from the end", Member::kStored50, {seek(-1, 2, 0, 49), read(1), read(1), seek(-50, 2, 0, 0), read(2)}},
      {"to the end itself, and one past it", Member::kStored50,
       {seek(20, 0, 0, 20), seek(50, 0, 0, 50), read(1), seek(51, 0, -1, 50), read(1), seek(20, 0, 0, 20),
        seek(51, 0, -1, 20), read(3)}},
      {"right after the selection", Member::kStored50, {seek(8, 0, 0, 8), read(13), tell(21)}},
      {"after the end, back to the start", Member::kStored50, {read(60), seek(0, 0, 0, 0), read(5)}},
      {"an unknown origin counts from the start", Member::kStored50,
       {read(30), seek(7, 7, 0, 7), read(2), seek(3, -1, 0, 3), read(1)}},
      {"a negative target is beyond the end", Member::kStored50,
       {read(9), seek(-1, 0, -1, 9), seek(-10, 1, -1, 9), seek(-51, 2, -1, 9), read(2)}},
      {"stored: backward beyond the window and forward again", Member::kStored100000,
       {read(20000), seek(100, 0, 0, 100), read(5), seek(99999, 0, 0, 99999), read(2), seek(8191, 0, 0, 8191),
        read(3), seek(24576, 0, 0, 24576), read(1), seek(-24577, 1, 0, 0), read(1), seek(100000, 0, 0, 100000),
        read(1), seek(-8193, 2, 0, 100000 - 8193), read(8194)}},
      {"decoded: back beyond the window restarts, within it does not", Member::kScripted30000,
       {read(20000), decoded(24576), seek(100, 0, 0, 100), starts(2), decoded(8192), read(5),
        seek(20000, 0, 0, 20000), decoded(24576), seek(16500, 0, 0, 16500), starts(2), decoded(24576),
        read(10), seek(16383, 0, 0, 16383), starts(2), read(2), seek(8192, 0, 0, 8192), starts(2),
        seek(8191, 0, 0, 8191), starts(3), read(2)}},
      {"back into the block before is served from the window, then the current block again",
       Member::kScripted30000,
       {read(16390), decoded(24576), seek(16380, 0, 0, 16380), read(20), decoded(24576), seek(8192, 0, 0, 8192),
        read(8192 + 8192 + 10), decoded(30000), starts(1), seek(16384, 0, 0, 16384), starts(1), read(3),
        seek(16383, 0, 0, 16383), starts(2), read(3)}},
      {"after exactly one block the block still begins at 0", Member::kScripted30000,
       {read(8192), decoded(8192), seek(100, 0, 0, 100), starts(1), read(3), seek(8191, 0, 0, 8191), read(1),
        starts(1)}},
      {"a seek forward across blocks, then the end", Member::kScripted30000,
       {seek(29990, 0, 0, 29990), decoded(30000), starts(1), read(11), seek(0, 0, 0, 0), starts(2), read(3)}},
      {"-lzs-: blocks of 2048", Member::kLzs5000,
       {read(3000), decoded(4096), seek(0, 0, 0, 0), starts(1), read(4500), decoded(5000), seek(2048, 0, 0, 2048),
        starts(1), read(3), seek(2047, 0, 0, 2047), starts(2), read(2)}},
  };
  const std::vector<uint8_t> stored50 = test::pattern_bytes(50, 1);
  const std::vector<uint8_t> stored100000 = test::pattern_bytes(100000, 2);
  const Script script30000 = mixed_script(30000, 8192);
  const Script lzs5000 = mixed_script(5000, 2048);
  load({stored_member(stored50), stored_member(stored100000), scripted_member(script30000, "-lh5-", 30000),
        scripted_member(lzs5000, "-lzs-", 5000)});
  const std::vector<uint8_t> contents[] = {stored50, stored100000, script30000.expected(8192), lzs5000.expected(2048)};
  ASSERT_EQ(contents[2].size(), 30000u);
  ASSERT_EQ(contents[3].size(), 5000u);

  for (const SeekCase& c : cases) {
    SCOPED_TRACE(c.what);
    script_state = ScriptState{};
    const int member = static_cast<int>(c.member);
    const std::vector<uint8_t>& content = contents[member];
    ASSERT_EQ(archive_select_member(*stream_, directory_, member + 1), 0);
    size_t model = 0;  // where the stream should stand
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      switch (step.op) {
        case Op::kRead:
          for (int64_t k = 0; k < step.value; ++k) {
            int expected = model < content.size() ? content[model] : -1;
            ASSERT_EQ(member_getc(*stream_), expected) << "at " << model;
            if (expected >= 0) ++model;
          }
          break;
        case Op::kSeek:
          EXPECT_EQ(member_seek(*stream_, static_cast<int32_t>(step.value), step.origin), step.result);
          EXPECT_EQ(member_tell(*stream_), step.position);
          model = step.position;
          break;
        case Op::kTell:
          EXPECT_EQ(member_tell(*stream_), static_cast<uint32_t>(step.value));
          break;
        case Op::kDecoded:
          EXPECT_EQ(stream_->decoded_count(), static_cast<uint32_t>(step.value));
          break;
        case Op::kStarts:
          EXPECT_EQ(script_state.starts, step.value);
          break;
      }
    }
  }
}

// The archive file can no longer be positioned when a backward seek has to
// start the member again: the seek fails and the stream stays unreadable
// until a selection succeeds.
TEST_F(MemberStreamTest, FailedRestartLeavesTheStreamUnselected) {
  const std::vector<uint8_t> data = test::pattern_bytes(60000, 4);
  load({stored_member(data)});
  ASSERT_EQ(archive_select_member(*stream_, directory_, 1), 0);
  for (int i = 0; i < 40000; ++i) ASSERT_EQ(member_getc(*stream_), data[i]);
  control_->fail_seeks = true;
  EXPECT_EQ(member_seek(*stream_, 39990, 0), 0);  // in the window: no restart needed
  EXPECT_EQ(member_seek(*stream_, 10, 0), -1);
  EXPECT_FALSE(stream_->ready());
  EXPECT_EQ(member_getc(*stream_), -1);
  EXPECT_EQ(member_seek(*stream_, 39995, 0), -1);
  EXPECT_EQ(member_getc(*stream_), -1);
  EXPECT_EQ(archive_select_member(*stream_, directory_, 1), -1);
  control_->fail_seeks = false;
  ASSERT_EQ(archive_select_member(*stream_, directory_, 1), 0);
  EXPECT_EQ(member_getc(*stream_), data[0]);
}

// --- the fixtures -----------------------------------------------------------

// Every member of a method that kavro decodes, through the real decoders:
// the bytes of the file it was made from, and the CRC its header carries.
TEST(MemberStreamFixtures, EveryMemberIsDeliveredExactly) {
  if (test::fixtures_dir().empty()) GTEST_SKIP() << "fixtures folder absent";
  test::FilePlatform platform;
  platform.allow_host_files(true);
  auto stream = std::make_unique<MemberStream>();
  int checked = 0;
  for (const std::string& path : test::fixture_archives()) {
    SCOPED_TRACE(path);
    const bool made = path.find("/lzh/made/") != std::string::npos;
    const bool damaged = path.find("regression_truncated") != std::string::npos;
    std::vector<test::ListedMember> listed;
    const bool have_crcs = test::have_program("lhasa") && test::lhasa_list(path, listed);
    ArchiveDirectory directory;
    if (archive_open(path, directory) != kArchiveOk) continue;
    archive_read_directory(directory);
    for (uint32_t n = 1; n <= directory.member_count; ++n) {
      const ArchiveMember& m = *find_member(directory, n);
      SCOPED_TRACE(m.name);
      if (find_method(m.method) == kUnknownMethod) {
        EXPECT_EQ(archive_select_member(*stream, directory, n), -1);
        continue;
      }
      ASSERT_EQ(archive_select_member(*stream, directory, n), 0);
      std::vector<uint8_t> bytes;
      for (int c; (c = member_getc(*stream)) >= 0;) bytes.push_back(static_cast<uint8_t>(c));
      // The member cut short inside its packed data ends where its data
      // does; every other one at its size.
      if (damaged) {
        EXPECT_LT(bytes.size(), m.unpacked_size);
        continue;
      }
      EXPECT_EQ(bytes.size(), m.unpacked_size);
      if (have_crcs) {
        EXPECT_EQ(test::crc16_arc(bytes.data(), bytes.size()), listed[n - 1].crc);
      }
      if (made) {
        EXPECT_EQ(bytes, test::read_host_file(test::fixtures_dir() + "/music/" + m.name));
      }
      ++checked;
    }
    archive_close(directory);
  }
  EXPECT_GE(checked, 21 * 18 + 18 + 20);
}

// SONG1.MID (52,360 bytes) of every made archive: seeks forward, back within
// the window and back beyond it, for every method and header level.
TEST(MemberStreamFixtures, SeeksOverEveryMethodAndHeaderLevel) {
  if (test::fixtures_dir().empty()) GTEST_SKIP() << "fixtures folder absent";
  test::FilePlatform platform;
  platform.allow_host_files(true);
  const std::vector<uint8_t> song = test::read_host_file(test::fixtures_dir() + "/music/SONG1.MID");
  ASSERT_EQ(song.size(), 52360u);
  // (target, bytes to read): forward, back within the window, back beyond it.
  const std::pair<uint32_t, int> moves[] = {{30000, 100}, {24600, 50}, {24576, 9000}, {17, 20},
                                            {52000, 400}, {8191, 2},   {0, 1},       {52359, 2}};
  auto stream = std::make_unique<MemberStream>();
  for (const char* method : {"LH0", "LH1", "LH4", "LH5", "LZ4", "LZ5", "LZS"})
  for (int level = 0; level <= 2; ++level) {
    const std::string file = std::string("M_") + method + "_H" + std::to_string(level) + ".LZH";
    SCOPED_TRACE(file);
    ArchiveDirectory directory;
    ASSERT_EQ(archive_open(test::fixtures_dir() + "/lzh/made/" + file, directory), kArchiveOk);
    ASSERT_EQ(archive_read_directory(directory), kArchiveOk);
    int64_t n = 1;
    while (n <= directory.member_count && std::string(find_member(directory, n)->name) != "SONG1.MID") ++n;
    ASSERT_EQ(archive_select_member(*stream, directory, n), 0);
    for (const auto& [target, count] : moves) {
      ASSERT_EQ(member_seek(*stream, static_cast<int32_t>(target), 0), 0) << target;
      for (int k = 0; k < count; ++k) {
        int expected = target + k < song.size() ? song[target + k] : -1;
        ASSERT_EQ(member_getc(*stream), expected) << target + k;
      }
    }
    archive_close(directory);
  }
}

}  // namespace
}  // namespace kavro::lha

namespace kavro::lha {
namespace {

// Every member of every archive among the fixtures, self-extracting ones
// included (from their first header on), decodes through the member stream
// to the CRC its header carries: a member whose packed data ends exactly at
// its last code still reaches its full size.
TEST(MemberStreamFixtures, EveryMemberOfEveryArchiveDecodesToItsHeaderCrc) {
  if (test::fixtures_dir().empty()) GTEST_SKIP() << "fixtures folder absent";
  test::FilePlatform platform;
  auto stream = std::make_unique<MemberStream>();
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(test::fixtures_dir() + "/lzh")) {
    const std::string path = entry.path().string();
    if (!entry.is_regular_file() || path.ends_with(".ORIG") || path.find("regression_truncated") != std::string::npos)
      continue;
    SCOPED_TRACE(path);
    std::vector<uint8_t> bytes = test::read_host_file(path);
    const std::vector<test::FixtureMember> headers = test::list_members(bytes);
    if (headers.empty()) continue;
    // From the first header on, so that a stub of any length is passed.
    size_t first = 0;
    while (first + 7 <= bytes.size() && !(bytes[first + 2] == '-' && bytes[first + 3] == 'l' && bytes[first + 6] == '-'))
      ++first;
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(first));
    platform.add_file("/A.LZH", bytes);
    if (bytes.size() > 20 && bytes[20] == 3) continue;  // level 3: no member to the reader
    ArchiveDirectory directory;
    ASSERT_EQ(archive_open("/A.LZH", directory), kArchiveOk);
    archive_read_directory(directory);
    ASSERT_EQ(directory.member_count, headers.size());
    for (uint32_t n = 1; n <= directory.member_count; ++n) {
      const ArchiveMember& m = *find_member(directory, n);
      SCOPED_TRACE(m.name);
      if (find_method(m.method) == kUnknownMethod) continue;
      ASSERT_EQ(archive_select_member(*stream, directory, n), 0);
      std::vector<uint8_t> out(m.unpacked_size + 1);
      ASSERT_EQ(member_read(*stream, out.data(), out.size()), m.unpacked_size);
      out.pop_back();
      EXPECT_EQ(test::crc16_arc(out.data(), out.size()), headers[n - 1].crc);
      ++checked;
    }
    archive_close(directory);
  }
  EXPECT_GE(checked, 21 * 18 + 18 + 20);
}

// The walk of the MIDI title search: at every FF it steps back a few bytes
// and reads on. Steps back across the start of a block are served from the
// window, so the member is decoded once, however long it is.
TEST_F(MemberStreamTest, StepsBackAcrossBlocksDecodeNothingAgain) {
  const Script script = mixed_script(100000, 8192);
  const std::vector<uint8_t> expected = script.expected(8192);
  load({scripted_member(script, "-lh5-", static_cast<uint32_t>(expected.size()))});
  ASSERT_EQ(archive_select_member(*stream_, directory_, 1), 0);
  for (uint32_t at = 0; at + 8 < expected.size(); at += 7) {
    ASSERT_EQ(member_seek(*stream_, static_cast<int32_t>(at), 0), 0);
    for (uint32_t k = 0; k < 10; ++k) ASSERT_EQ(member_getc(*stream_), expected[at + k]) << at + k;
  }
  EXPECT_EQ(script_state.starts, 1);
  // A step back beyond the block before the current one still restarts.
  ASSERT_EQ(member_seek(*stream_, 100, 0), 0);
  EXPECT_EQ(member_getc(*stream_), expected[100]);
  EXPECT_EQ(script_state.starts, 2);
}

}  // namespace
}  // namespace kavro::lha
