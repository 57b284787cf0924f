/*
 * Gives tests two routes to real files. The read_host functions use plain C++ streams, while
 * host_search and host_read_all go through the host platform's own file system object, so they
 * exercise its searching and opening.
 */
#include "support/host_files.h"

#include <fstream>
#include <iterator>

namespace kavro::test {

std::vector<uint8_t> read_host_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened gives the same empty result as an empty file.
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_host_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<platform::DirEntry> host_search(const std::string& pattern, uint8_t attribute_mask) {
  std::vector<platform::DirEntry> found;
  platform::SearchRecord record;
  platform::FileSystem& host = platform::host_file_system();
  // The same record goes to each call, since find_next continues from it.
  for (bool ok = host.find_first(pattern, attribute_mask, record); ok; ok = host.find_next(record)) {
    found.push_back(record.found);
  }
  return found;
}

std::string host_read_all(const std::string& path) {
  std::string reason;
  auto file = platform::host_file_system().open_read(path, reason);
  if (!file) return "<" + reason + ">";
  std::string bytes;
  uint8_t buffer[64];
  // A 200-byte file may come as 64, 64, 64 and 8 bytes; a read of 0 ends the loop.
  for (size_t n; (n = file->read(buffer, sizeof buffer)) > 0;) bytes.append(reinterpret_cast<char*>(buffer), n);
  return bytes;
}

}  // namespace kavro::test
