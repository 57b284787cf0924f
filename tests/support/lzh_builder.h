// Builds LHA archives in memory, header by header, for tests that need a
// shape no archiver writes (crafted sizes, odd levels, long chains).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavro::test {

struct ExtendedHeader {
  uint8_t type = 0;
  std::vector<uint8_t> data;  // the S - 3 bytes between the type and the next size
};

struct LzhHeader {
  int level = 0;               // 0, 1 or 2; other values are written in the level-1 shape
  std::string method = "-lh0-";
  std::string name;            // the base name (levels other than 2)
  std::vector<ExtendedHeader> extended;  // levels other than 0
  std::vector<uint8_t> data;   // the packed bytes
  // Unset: the data's length. Otherwise written as given.
  int64_t unpacked_size = -1;
  // Unset: the true value (for level 1 it includes the extended headers).
  int64_t packed_size = -1;
  // The header checksum (levels 0 and 1), or at level 2 a common extended
  // header (type 00h) in front of the chain holding the header's CRC, as an
  // archiver writes them; otherwise a checksum of 0 and no CRC, which the
  // directory never verifies. A level-2 header holds its data's CRC either way.
  bool sound_checks = false;
};

struct Placed {
  size_t header = 0;  // offset of the header's first byte
  size_t data = 0;    // offset of the first data byte
};

// Appends one header and its data; returns where they were placed.
Placed append_header(std::vector<uint8_t>& archive, const LzhHeader& header);
// The single 0 byte that ends an archive.
void append_end(std::vector<uint8_t>& archive);
// A whole archive of the given headers, ended; `placed` (when given)
// receives where each header and its data went.
std::vector<uint8_t> make_archive(const std::vector<LzhHeader>& headers,
                                  std::vector<Placed>* placed = nullptr);

// A type-1 (file name) extended header.
ExtendedHeader name_header(const std::string& name);
// A -lh0- header of the level that names its member the way that level
// usually does: by a type-1 extended header at level 2, in the base name
// field otherwise.
LzhHeader named_header(int level, const std::string& name, std::vector<uint8_t> data);
// Bytes of `text` as a byte vector.
std::vector<uint8_t> bytes_of(const std::string& text);
// n bytes of a pattern that repeats only every 251 bytes, so that an offset
// off by a block shows.
std::vector<uint8_t> pattern_bytes(size_t n, uint8_t seed = 0);

}  // namespace kavro::test
