// The streams that read a file's held bytes where they lie (the route's
// head) deliver exactly what they deliver over a file that holds none, in
// every mix of reads, steps back and seeks across the head's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalogue/head_file.h"
#include "formats/file_byte_source.h"
#include "platform/platform.h"
#include "support/bytes_file.h"

namespace kavro {
namespace {

using catalogue::HeadFile;
using catalogue::kHeadBytes;

std::vector<uint8_t> numbered(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

// A HeadFile over its bytes, owning both, as a stream takes a File.
class HeldFile final : public platform::File {
 public:
  explicit HeldFile(std::shared_ptr<test::MemoryFileControl> control)
      : file_(std::move(control)), head_file_(file_, head_) {}
  size_t read(uint8_t* buffer, size_t n) override { return head_file_.read(buffer, n); }
  bool seek(uint64_t offset) override { return head_file_.seek(offset); }
  uint64_t size() override { return head_file_.size(); }
  size_t held(uint64_t offset, const uint8_t*& bytes) override { return head_file_.held(offset, bytes); }

 private:
  test::BytesFile file_;
  uint8_t head_[kHeadBytes];
  HeadFile head_file_;
};

std::shared_ptr<test::MemoryFileControl> control_of(size_t size) {
  auto control = std::make_shared<test::MemoryFileControl>();
  control->bytes = numbered(size);
  return control;
}

// What a stream delivers over `steps` of random reads, steps back and seeks.
template <typename Step>
std::vector<int64_t> walk(uint32_t seed, int steps, Step step) {
  std::mt19937 random(seed);
  std::vector<int64_t> seen;
  for (int i = 0; i < steps; ++i) step(random, seen);
  return seen;
}

void stream_step(platform::ReadStream& in, uint64_t size, std::mt19937& random, std::vector<int64_t>& seen) {
  switch (random() % 5) {
    case 0:  // bytes one at a time
      for (int n = static_cast<int>(random() % 600); n > 0; --n) seen.push_back(in.getc());
      break;
    case 1: {  // a step back, as the title search makes
      const uint64_t back = random() % 300;
      seen.push_back(in.seek(in.tell() >= back ? in.tell() - back : 0));
      break;
    }
    case 2:  // anywhere, the head and its end included
      seen.push_back(in.seek(random() % 3 == 0 ? random() % (kHeadBytes + 8) : random() % (size + 10)));
      break;
    case 3: {  // a read small or larger than the buffer
      std::vector<uint8_t> out(random() % 2 == 0 ? random() % 5000 : random() % 40000);
      seen.push_back(static_cast<int64_t>(in.read(out.data(), out.size())));
      seen.insert(seen.end(), out.begin(), out.end());
      break;
    }
    default:  // the bit input's way: what is buffered, else a byte
      for (size_t want = random() % 100; want > 0;) {
        if (in.buffered_size() == 0) {
          const int c = in.getc();
          seen.push_back(c);
          if (c < 0) break;
          --want;
          continue;
        }
        const size_t n = in.buffered_size() < want ? in.buffered_size() : want;
        seen.insert(seen.end(), in.buffered_data(), in.buffered_data() + n);
        in.skip_buffered(n);
        want -= n;
      }
      break;
  }
  seen.push_back(static_cast<int64_t>(in.tell()));
}

TEST(HeldBytes, AStreamReadsWhatItReadsOverAFileThatHoldsNone) {
  for (size_t size : {size_t{0}, size_t{100}, kHeadBytes - 1, kHeadBytes, kHeadBytes + 1, size_t{70000}}) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      platform::ReadStream plain(std::make_unique<test::BytesFile>(numbered(size)));
      platform::ReadStream held(std::make_unique<HeldFile>(control_of(size)));
      auto over = [&](platform::ReadStream& in) {
        return walk(seed, 60, [&](std::mt19937& r, std::vector<int64_t>& seen) { stream_step(in, size, r, seen); });
      };
      ASSERT_EQ(over(held), over(plain)) << size << " bytes, seed " << seed;
    }
  }
}

TEST(HeldBytes, AStreamWithinTheHeadReadsTheFileOnce) {
  auto control = control_of(50000);
  platform::ReadStream in(std::make_unique<HeldFile>(control));
  // The LHA scan's way over a file that is no archive: its head, twice.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(in.seek(0));
    for (size_t i = 0; i < 2050; ++i) ASSERT_EQ(in.getc(), numbered(1 + i).back());
  }
  EXPECT_EQ(control->bytes_read, kHeadBytes);
  // Beyond the head, the file is positioned and read on.
  ASSERT_TRUE(in.seek(kHeadBytes - 2));
  for (size_t i = kHeadBytes - 2; i < kHeadBytes + 3; ++i) EXPECT_EQ(in.getc(), numbered(1 + i).back());
}

void source_step(formats::FileByteSource& in, uint64_t size, std::mt19937& random, std::vector<int64_t>& seen) {
  switch (random() % 4) {
    case 0:
      for (int n = static_cast<int>(random() % 600); n > 0; --n) seen.push_back(in.next_byte());
      break;
    case 1: {
      const uint32_t back = random() % 300;
      in.seek_to(in.tell() >= back ? in.tell() - back : 0);
      break;
    }
    case 2:
      in.seek_to(static_cast<uint32_t>(random() % 3 == 0 ? random() % (kHeadBytes + 8) : random() % (size + 10)));
      break;
    default:  // the pattern search's way: as many as a view gives
      for (size_t want = random() % 100; want > 0;) {
        const uint8_t* bytes = nullptr;
        size_t n = in.view(bytes);
        if (n == 0) break;
        if (n > want) n = want;
        seen.insert(seen.end(), bytes, bytes + n);
        in.skip(n);
        want -= n;
      }
      break;
  }
  seen.push_back(in.tell());
}

TEST(HeldBytes, TheTitleSourceReadsWhatItReadsOverAFileThatHoldsNone) {
  for (size_t size : {size_t{0}, size_t{100}, kHeadBytes, kHeadBytes + 1, size_t{70000}}) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      formats::FileByteSource plain(std::make_unique<test::BytesFile>(numbered(size)));
      formats::FileByteSource held(std::make_unique<HeldFile>(control_of(size)));
      auto over = [&](formats::FileByteSource& in) {
        return walk(seed, 60, [&](std::mt19937& r, std::vector<int64_t>& seen) { source_step(in, size, r, seen); });
      };
      ASSERT_EQ(over(held), over(plain)) << size << " bytes, seed " << seed;
    }
  }
}

}  // namespace
}  // namespace kavro
