#include "support/host_files.h"

namespace kavro::test {

std::vector<platform::DirEntry> host_search(const std::string& pattern, uint8_t attribute_mask) {
  std::vector<platform::DirEntry> found;
  platform::SearchRecord record;
  platform::Platform& host = platform::posix();
  for (bool ok = host.find_first(pattern, attribute_mask, record); ok; ok = host.find_next(record)) {
    found.push_back(record.found);
  }
  return found;
}

std::string host_read_all(const std::string& path) {
  std::string reason;
  auto file = platform::posix().open_read(path, reason);
  if (!file) return "<" + reason + ">";
  std::string bytes;
  uint8_t buffer[64];
  for (size_t n; (n = file->read(buffer, sizeof buffer)) > 0;) bytes.append(reinterpret_cast<char*>(buffer), n);
  return bytes;
}

}  // namespace kavro::test
