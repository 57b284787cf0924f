/*
 * Turns disk images into text or entry lists that tests can compare. Each list_image variant wraps
 * the bytes in a different File and hands it to list, which probes the format, opens the container
 * and reads its members through content. FailingFile and StreamFile sit between the reader and the
 * bytes, to simulate a bad sector or to count backward jumps. song_bytes supplies repeatable file
 * contents.
 */
#include "support/image_listing.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "image/image_formats.h"
#include "support/bytes_file.h"

namespace kavro::test {

namespace {

std::string hex(uint32_t value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", width, value);
  return text;
}

// FNV-1a over the bytes open() yields, and whether the file failed.
std::string content(platform::File& file) {
  uint32_t hash = 2166136261u;
  uint8_t buffer[700];  // not a sector multiple: reads cross clusters
  // Counted apart from the hash, so that a file ending before its stated size shows up as short.
  uint64_t total = 0;
  for (;;) {
    size_t got = file.read(buffer, sizeof buffer);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) hash = (hash ^ buffer[i]) * 16777619u;
    total += got;
  }
  std::string reason;
  // Checked before the length, so a read error is reported with its reason and not as a short
  // file.
  if (file.failed(reason)) return "! " + reason;
  if (total != file.size()) return "! short";
  return "= " + hex(hash, 8);
}

// Fails every read that reaches `fail_from`, as a disk with a bad sector there.
class FailingFile final : public platform::File {
 public:
  FailingFile(const Bytes& bytes, uint64_t fail_from) : file_(bytes), fail_from_(fail_from) {}
  // A read that begins before the bad byte delivers the bytes before it,
  // as a disk does; one that begins at or after it fails.
  size_t read(uint8_t* buffer, size_t n) override {
    if (position_ >= fail_from_) {
      // Stays set once a read has failed, even after a seek back to good bytes.
      failed_ = true;
      return 0;
    }
    // With fail_from 1000 and reads of 700, the first gives 700 bytes, the second 300, and the
    // third fails.
    if (position_ + n > fail_from_) n = static_cast<size_t>(fail_from_ - position_);
    size_t got = file_.read(buffer, n);
    position_ += got;
    return got;
  }
  bool seek(uint64_t offset) override {
    position_ = offset;
    return file_.seek(offset);
  }
  uint64_t size() override { return file_.size(); }
  bool failed(std::string& reason) const override {
    if (failed_) reason = "Input/output error";
    return failed_;
  }

 private:
  BytesFile file_;
  uint64_t fail_from_;
  uint64_t position_ = 0;
  bool failed_ = false;
};

// A forward-only stream with a window: see list_image_streamed.
class StreamFile final : public platform::File {
 public:
  StreamFile(const Bytes& bytes, int& restarts) : file_(bytes), restarts_(restarts) {}
  size_t read(uint8_t* buffer, size_t n) override {
    size_t got = file_.read(buffer, n);
    position_ += got;
    reached_ = std::max(reached_, position_);
    return got;
  }
  bool seek(uint64_t offset) override {
    // reached_ is the furthest point read since the last restart. From 200000, a seek to 134464 is
    // still inside the window, while 134463 counts as a restart. The test adds to the offset
    // because subtracting from a small reached_ would wrap.
    if (offset + kWindow < reached_) {
      ++restarts_;

      // After a restart the window is measured from the new position.
      reached_ = offset;
    }
    position_ = offset;
    return file_.seek(offset);
  }
  uint64_t size() override { return file_.size(); }

 private:
  static constexpr uint64_t kWindow = 65536;
  BytesFile file_;
  int& restarts_;
  uint64_t position_ = 0;
  uint64_t reached_ = 0;
};

// Gives the format name, then a line for each entry, then the container's error if it has one. A
// 5-byte file A.TXT with attribute 20h and neither folder nor label reads "A.TXT 5 20 [] = " and
// eight hex digits. Failures become text too, so a test can compare them like any other result.
std::string list(std::unique_ptr<platform::File> file, int* restarts = nullptr) {
  const image::ImageFormat* format = image::probe_image(*file);
  if (format == nullptr) return "none\n";
  std::string text = std::string(format->name) + "\n";
  std::string reason;
  std::unique_ptr<container::Container> image = format->kind.open(std::move(file), reason);
  if (image == nullptr) return text + "cannot open: " + reason + "\n";
  // Seeks made while probing and opening aren't counted, only those made while listing and reading
  // members.
  if (restarts != nullptr) *restarts = 0;
  container::Entry entry;
  while (image->next(entry)) {
    text += entry.folder + entry.name + " " + std::to_string(entry.size) + " " + hex(entry.attribute, 2) + " [" +
            entry.label + "] ";
    if (entry.note != container::EntryNote::kNone) {
      text += std::string(entry.note == container::EntryNote::kPassedOver ? "passed over: " : "unreadable: ") +
              entry.reason + "\n";
      continue;
    }
    // Opens the entry that next has just returned, so it has to come before the following next.
    std::unique_ptr<platform::File> member = image->open(reason);
    text += (member == nullptr ? "! " + reason : content(*member)) + "\n";
  }
  if (!image->error().empty()) text += "error: " + image->error() + "\n";
  return text;
}

}  // namespace

std::string list_image(const Bytes& image) { return list(std::make_unique<BytesFile>(image)); }

std::string list_image_failing(const Bytes& image, uint64_t fail_from) {
  return list(std::make_unique<FailingFile>(image, fail_from));
}

std::string list_image_streamed(const Bytes& image, int& restarts) {
  return list(std::make_unique<StreamFile>(image, restarts), &restarts);
}

// An unknown format and a container that won't open both give an empty list, with no reason passed
// on.
std::vector<container::Entry> image_entries(const Bytes& bytes) {
  std::vector<container::Entry> entries;
  std::unique_ptr<platform::File> file = std::make_unique<BytesFile>(bytes);
  const image::ImageFormat* format = image::probe_image(*file);
  if (format == nullptr) return entries;
  std::string reason;
  std::unique_ptr<container::Container> image = format->kind.open(std::move(file), reason);
  for (container::Entry entry; image != nullptr && image->next(entry);) entries.push_back(entry);
  return entries;
}

std::string list_image_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return list_image(bytes);
}

// Makes bytes that depend only on seed and size. Unsigned arithmetic wraps at 32 bits, which the
// generator relies on.
Bytes song_bytes(uint32_t seed, size_t size) {
  Bytes bytes(size);
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    // Takes bits 16 to 23, as the low bits of such a generator repeat after short periods.
    bytes[i] = static_cast<uint8_t>(state >> 16);
  }
  // Starts the data like a Standard MIDI File; sizes under 4 have no room for the mark.
  if (size >= 4) bytes[0] = 'M', bytes[1] = 'T', bytes[2] = 'h', bytes[3] = 'd';
  return bytes;
}

}  // namespace kavro::test
