// The input as a disk image: every image kind whose probe takes it is
// opened, every entry of every volume listed, and every file opened and read
// to its end, then once more from a position the input chooses.
//
// The first byte picks the form: even, the rest of the input is the image
// file as it stands; odd, the rest is the start of a 2HD floppy of 1,261,568
// bytes whose remainder reads as zeros (so the raw size table, and the FAT
// quirks of floppies, are reached by inputs of a few kilobytes). With its
// bit 7 set, every read that reaches a point of the file its bits 2-6 pick
// fails, as a bad sector does: the readers must list what lies before.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "image/image_formats.h"
#include "support/fuzz_check.h"

namespace {

using namespace kavro;

constexpr uint64_t k2hdBytes = 1261568;
constexpr size_t kReadChunk = 4096;

class InputFile final : public platform::File {
 public:
  InputFile(const uint8_t* data, size_t length, uint64_t size, uint64_t fail_at)
      : data_(data), length_(length), size_(size), fail_at_(fail_at) {}
  size_t read(uint8_t* buffer, size_t n) override {
    if (position_ >= fail_at_ && position_ < size_) failed_ = true;
    if (position_ >= size_ || failed_) return 0;
    size_t part = static_cast<size_t>(std::min<uint64_t>(n, std::min(size_, fail_at_) - position_));
    for (size_t i = 0; i < part; ++i) {
      uint64_t at = position_ + i;
      buffer[i] = at < length_ ? data_[at] : 0;
    }
    position_ += part;
    return part;
  }
  bool seek(uint64_t offset) override {
    if (offset > size_) return false;
    position_ = offset;
    return true;
  }
  uint64_t size() override { return size_; }
  bool failed(std::string& reason) const override {
    if (failed_) reason = "Input/output error";
    return failed_;
  }

 private:
  const uint8_t* data_;
  size_t length_;
  uint64_t size_;
  uint64_t fail_at_;
  uint64_t position_ = 0;
  bool failed_ = false;
};

// Reads the file to its end: never more than its size, never more than asked.
uint64_t read_all(platform::File& file, uint8_t* buffer) {
  uint64_t total = 0;
  for (size_t got; (got = file.read(buffer, kReadChunk)) > 0;) {
    FUZZ_CHECK(got <= kReadChunk);
    total += got;
    FUZZ_CHECK(total <= file.size());
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool padded = (data[0] & 1) != 0;
  const uint8_t* image = data + 1;
  const size_t length = size - 1;
  const uint64_t file_size = padded ? std::max<uint64_t>(k2hdBytes, length) : length;
  const uint64_t fail_at = (data[0] & 0x80) != 0 ? file_size * (((data[0] >> 2) & 31) + 1) / 33 : UINT64_MAX;
  static uint8_t* buffer = new uint8_t[kReadChunk];
  for (size_t k = 0; k < image::image_format_count; ++k) {
    const container::Kind& kind = image::image_formats[k]->kind;
    InputFile probe_file(image, length, file_size, fail_at);
    if (!kind.probe(probe_file)) continue;
    std::string reason;
    std::unique_ptr<container::Container> opened =
        kind.open(std::make_unique<InputFile>(image, length, file_size, fail_at), reason);
    if (opened == nullptr) {
      FUZZ_CHECK(!reason.empty());
      continue;
    }
    container::Entry entry;
    while (opened->next(entry)) {
      FUZZ_CHECK(!entry.folder.empty() && entry.folder[0] == ':');
      // A note about a volume names no file, and every entry says which
      // disk and partition it lies on only where there are such.
      FUZZ_CHECK(!entry.about_container || (entry.name.empty() && entry.note != container::EntryNote::kNone));
      FUZZ_CHECK(entry.volume >= 0 && entry.partition >= 0);
      if (entry.note != container::EntryNote::kNone) {
        FUZZ_CHECK(!entry.reason.empty());
        continue;
      }
      std::unique_ptr<platform::File> file = opened->open(reason);
      if (file == nullptr) {
        FUZZ_CHECK(!reason.empty());
        continue;
      }
      FUZZ_CHECK(file->size() == entry.size);
      uint64_t first = read_all(*file, buffer);
      std::string why;
      if (!file->failed(why)) FUZZ_CHECK(first == entry.size);
      uint64_t back = entry.size == 0 ? 0 : (entry.size * data[0] / 256);
      if (file->seek(back)) read_all(*file, buffer);
    }
  }
  return 0;
}
