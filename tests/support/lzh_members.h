// Finds the members of a fixture archive by their headers (levels 0, 1 and
// 2), so that decoder tests can reach a member's packed data without the
// archive reader.
#pragma once

#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

namespace kavro::test {

struct FixtureMember {
  std::string method;
  std::string name;
  uint64_t data_offset = 0;
  // At level 1 this is the stored value less the extended headers, so it counts data bytes alone
  // at every level.
  uint32_t packed_size = 0;
  uint32_t unpacked_size = 0;
  uint16_t crc = 0;  // CRC-16/ARC of the unpacked bytes
};

inline std::vector<FixtureMember> list_members(const std::vector<uint8_t>& a) {
  // Reads past the end give FFh, so a header cut short does not make these lookups run outside the
  // vector.
  auto at = [&](size_t i) -> unsigned { return i < a.size() ? a[i] : 0xFF; };
  auto le16 = [&](size_t i) { return at(i) | at(i + 1) << 8; };
  auto le32 = [&](size_t i) { return static_cast<uint32_t>(le16(i)) | static_cast<uint32_t>(le16(i + 2)) << 16; };
  std::vector<FixtureMember> members;
  // The method text lies two bytes into a header, so the search for it starts at 2 and steps back
  // afterwards. Bytes in front of the first header are skipped this way.
  size_t h = 2;
  while (h + 5 <= a.size() && !(at(h) == '-' && at(h + 1) == 'l' && (at(h + 2) == 'h' || at(h + 2) == 'z') &&
                                at(h + 4) == '-'))
    ++h;
  h -= 2;
  while (h < a.size() && at(h) != 0) {
    FixtureMember m;
    m.method.assign(a.begin() + static_cast<long>(h) + 2, a.begin() + static_cast<long>(h) + 7);
    uint32_t packed = le32(h + 7);
    m.unpacked_size = le32(h + 11);
    unsigned level = at(h + 20);
    size_t p0;
    if (level == 2) {
      m.crc = static_cast<uint16_t>(le16(h + 21));
      p0 = h + 24;
    } else {
      unsigned n = at(h + 21);
      for (unsigned i = 0; i < n; ++i) {
        char c = static_cast<char>(at(h + 22 + i));
        // A level-0 name may hold a path, and clearing at each backslash leaves only its last
        // part.
        if (level == 0 && c == '\\') m.name.clear(); else m.name += c;
      }
      m.crc = static_cast<uint16_t>(le16(h + 22 + n));
      // The size byte leaves out the first two bytes, so this is the header's last word: the first
      // extended size at level 1.
      p0 = h + at(h);
    }
    uint32_t total = 0;
    if (level != 0) {
      for (;;) {
        size_t p = p0 + total;
        unsigned size = le16(p);
        total += size;
        if (size == 0 || p >= a.size()) break;
        // The size word at p describes the header starting at p + 2. A size of 11 gives a name
        // from p + 3 up to p + 11, which is 8 bytes.
        if (at(p + 2) == 1) m.name.assign(a.begin() + static_cast<long>(p) + 3, a.begin() + static_cast<long>(std::min(p + size, a.size())));
      }
    }
    m.data_offset = p0 + total + 2;
    m.packed_size = level == 1 ? packed - total : packed;
    members.push_back(m);
    // Level 1 already counts the chain in packed. With 10 data bytes and a chain of 11, level 1
    // adds 21 and level 2 adds 10 + 11, reaching the same place.
    h = p0 + packed + 2 + (level == 2 ? total : 0);
  }
  return members;
}

}  // namespace kavro::test
