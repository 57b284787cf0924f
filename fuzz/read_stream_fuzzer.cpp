// The buffered input under every reader: any mix of getc, read, seek and
// tell over a file must give exactly the bytes of the file, and -1 or short
// reads at and beyond its end.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace {

class VectorFile final : public kavro::platform::File {
 public:
  explicit VectorFile(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  size_t read(uint8_t* buffer, size_t n) override {
    if (offset_ >= bytes_.size()) return 0;
    // Short reads, as a pipe or a slow device gives them.
    size_t count = std::min<size_t>(n, bytes_.size() - offset_);
    if (count > 1 && (offset_ & 1) != 0) count = (count + 1) / 2;
    std::memcpy(buffer, bytes_.data() + offset_, count);
    offset_ += count;
    return count;
  }
  bool seek(uint64_t offset) override {
    offset_ = offset;
    return true;
  }
  uint64_t size() override { return bytes_.size(); }

 private:
  const std::vector<uint8_t>& bytes_;
  uint64_t offset_ = 0;
};

void fail(int line) {
  std::fprintf(stderr, "read_stream_fuzzer: check at line %d failed\n", line);
  std::abort();
}
#define CHECK(ok) ((ok) ? (void)0 : fail(__LINE__))

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kavro::platform::ReadStream;
  FuzzedDataProvider input(data, size);
  // Files up to a few buffers long, so that refills and large reads happen.
  size_t file_size = input.ConsumeIntegralInRange<size_t>(0, 3 * ReadStream::kBufferSize + 7);
  std::vector<uint8_t> bytes(file_size);
  for (size_t i = 0; i < file_size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
  auto stream = std::make_unique<ReadStream>(std::make_unique<VectorFile>(bytes));
  uint64_t at = 0;
  std::vector<uint8_t> out;
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: {
        int c = stream->getc();
        CHECK(at < file_size ? c == bytes[at] : c == -1);
        if (at < file_size) ++at;
        break;
      }
      case 1: {
        size_t n = input.ConsumeIntegralInRange<size_t>(0, 2 * ReadStream::kBufferSize + 3);
        out.resize(n);
        size_t got = stream->read(out.data(), n);
        size_t expected = at < file_size ? std::min<uint64_t>(n, file_size - at) : 0;
        CHECK(got == expected);
        CHECK(got == 0 || std::memcmp(out.data(), bytes.data() + at, got) == 0);
        at += got;
        break;
      }
      case 2: {
        uint64_t target = input.ConsumeIntegralInRange<uint64_t>(0, file_size + 20);
        CHECK(stream->seek(target));
        at = target;
        break;
      }
      default:
        CHECK(stream->tell() == at);
        break;
    }
  }
  return 0;
}
