// The input as a container read through the seam with libarchive inside:
// every kind whose probe accepts it is opened, every entry is read forward
// up to a limit and then read again at offsets the last input bytes choose
// (served from the window or by a restart), and must give the same bytes;
// an entry that is a container itself is entered in turn, two deep.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_container.h"
#include "platform/platform.h"
#include "support/fuzz_check.h"

namespace {

using namespace kavro;

constexpr size_t kEntryReadLimit = 1 << 18;  // bytes read forward from each entry
constexpr int kEntryLimit = 64;              // entries of each container
constexpr int kDepthLimit = 2;               // containers entered below the input
constexpr size_t kControlBytes = 8;

class InputFile final : public platform::File {
 public:
  InputFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t read(uint8_t* buffer, size_t n) override {
    if (position_ >= size_) return 0;
    const size_t left = static_cast<size_t>(size_ - position_);
    if (n > left) n = left;
    std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return n;
  }
  bool seek(uint64_t offset) override {
    if (offset > size_) return false;
    position_ = offset;
    return true;
  }
  uint64_t size() override { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  uint64_t position_ = 0;
};

size_t read_full(platform::File& file, uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    const size_t step = file.read(out + got, n - got);
    if (step == 0) break;
    got += step;
  }
  return got;
}

void check_entry(platform::File& entry, const uint8_t* controls, size_t control_count) {
  std::vector<uint8_t> bytes(kEntryReadLimit);
  bytes.resize(read_full(entry, bytes.data(), bytes.size()));
  FUZZ_CHECK(bytes.size() <= entry.size());
  std::string reason;
  const bool failed = entry.failed(reason);
  if (!failed) {
    // Offsets both behind and ahead of where reading stopped.
    for (size_t i = 0; i < control_count && !bytes.empty(); ++i) {
      const size_t offset = (static_cast<size_t>(controls[i]) * 4099u) % bytes.size();
      if (!entry.seek(offset)) continue;
      uint8_t again[256];
      const size_t want = bytes.size() - offset < sizeof again ? bytes.size() - offset : sizeof again;
      const size_t got = read_full(entry, again, want);
      if (entry.failed(reason)) break;
      FUZZ_CHECK(got == want);
      FUZZ_CHECK(std::memcmp(again, bytes.data() + offset, got) == 0);
    }
  }
}

void walk(std::unique_ptr<platform::File> file, const uint8_t* controls, size_t control_count, int depth) {
  for (size_t k = 0; k < archive::archive_kind_count; ++k) {
    const container::Kind& kind = archive::archive_kinds[k];
    if (!kind.probe(*file)) continue;
    // The file goes to the container; later kinds see it no more.
    std::string reason;
    std::unique_ptr<container::Container> opened = kind.open(std::move(file), reason);
    if (!opened) {
      FUZZ_CHECK(!reason.empty());
      return;
    }
    container::Entry entry;
    for (int n = 0; n < kEntryLimit && opened->next(entry); ++n) {
      FUZZ_CHECK(entry.name.find('/') == std::string::npos);
      FUZZ_CHECK(entry.folder.empty() || (entry.folder.front() == '/' && entry.folder.back() == '/'));
      if (entry.note != container::EntryNote::kNone) continue;
      std::unique_ptr<platform::File> inner = opened->open(reason);
      if (!inner) continue;
      check_entry(*inner, controls, control_count);
      if (depth < kDepthLimit) walk(std::move(inner), controls, control_count, depth + 1);
    }
    return;
  }
}

}  // namespace

// A reservation beyond what the allocator gives returns null to the library
// (which reports it), rather than ending the run (container_fuzzer.flags).
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t control_count = size < kControlBytes ? size : kControlBytes;
  walk(std::make_unique<InputFile>(data, size), data + size - control_count, control_count, 0);
  return 0;
}
