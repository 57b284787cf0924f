// The LHA archives of the shared fixtures, and what an independent reader
// (lhasa, run as a black box) says they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kavro::test {

// The fixtures folder, or empty when it is absent (tests then skip).
std::string fixtures_dir();
// Every archive under lzh/ (made, real, synthetic), as full paths, sorted.
std::vector<std::string> fixture_archives();
// What follows the last "/" of a path (of a fixture, or of a name lhasa lists).
std::string base_name(const std::string& path);
// The row of a table of archives read otherwise (rows with a `file` field)
// that names this archive file; null when none does.
template <typename Row, size_t N>
const Row* row_for_file(const Row (&rows)[N], const std::string& file) {
  const Row* found = nullptr;
  for (const Row& row : rows)
    if (file == row.file) found = &row;
  return found;
}

struct ListedMember {
  uint32_t packed_size = 0;
  uint32_t unpacked_size = 0;
  std::string method;
  uint16_t crc = 0;
  std::string name;  // as lhasa shows it: directories joined with "/"
};

// True when lhasa is installed.
bool have_lhasa();
// The members `lhasa v` lists; false when it could not list the archive.
bool lhasa_list(const std::string& archive, std::vector<ListedMember>& members);

}  // namespace kavro::test
