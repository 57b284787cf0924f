#include "support/image_listing.h"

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
  uint64_t total = 0;
  for (;;) {
    size_t got = file.read(buffer, sizeof buffer);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) hash = (hash ^ buffer[i]) * 16777619u;
    total += got;
  }
  std::string reason;
  if (file.failed(reason)) return "! " + reason;
  if (total != file.size()) return "! short";
  return "= " + hex(hash, 8);
}

std::string list(std::unique_ptr<platform::File> file) {
  const image::ImageFormat* format = image::probe_image(*file);
  if (format == nullptr) return "none\n";
  size_t index = 0;
  while (image::image_formats[index] != format) ++index;
  std::string text = std::string(format->name) + "\n";
  std::string reason;
  std::unique_ptr<container::Container> image = image::image_kinds[index].open(std::move(file), reason);
  if (image == nullptr) return text + "cannot open: " + reason + "\n";
  container::Entry entry;
  while (image->next(entry)) {
    text += entry.folder + entry.name + " " + std::to_string(entry.size) + " " + hex(entry.attribute, 2) + " [" +
            entry.label + "] ";
    if (entry.note != container::EntryNote::kNone) {
      text += std::string(entry.note == container::EntryNote::kPassedOver ? "passed over: " : "unreadable: ") +
              entry.reason + "\n";
      continue;
    }
    std::unique_ptr<platform::File> member = image->open(reason);
    text += (member == nullptr ? "! " + reason : content(*member)) + "\n";
  }
  if (!image->error().empty()) text += "error: " + image->error() + "\n";
  return text;
}

}  // namespace

std::string list_image(const Bytes& image) { return list(std::make_unique<BytesFile>(image)); }

std::string list_image_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return list_image(bytes);
}

Bytes song_bytes(uint32_t seed, size_t size) {
  Bytes bytes(size);
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(state >> 16);
  }
  if (size >= 4) bytes[0] = 'M', bytes[1] = 'T', bytes[2] = 'h', bytes[3] = 'd';
  return bytes;
}

}  // namespace kavro::test
