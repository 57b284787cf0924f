/*
 * Writes LHA headers byte by byte, so that a test can set sizes and levels an archiver would not.
 * append_header is the core: it lays out the extended headers through chain_bytes, builds the base
 * header in the level's shape, then appends header and data to the archive. Level 2 has its own
 * shape, and other levels share the older one with a size byte and a checksum. make_archive calls
 * it for each header in turn and closes the archive with the end byte.
 */
#include "support/lzh_builder.h"

#include "support/crc16.h"

namespace kavro::test {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// The 3 added bytes are the type byte and the two-byte size that follows the data, so an 8-byte
// name counts as 11. An empty chain gives 0, which ends it at once.
uint16_t first_size(const std::vector<ExtendedHeader>& chain) {
  return chain.empty() ? 0 : static_cast<uint16_t>(chain[0].data.size() + 3);
}

// The sizes are stored one header late: each header ends with the next size.
std::vector<uint8_t> chain_bytes(const std::vector<ExtendedHeader>& chain, uint32_t& total) {
  std::vector<uint8_t> out;
  total = 0;
  for (size_t i = 0; i < chain.size(); ++i) {
    out.push_back(chain[i].type);
    out.insert(out.end(), chain[i].data.begin(), chain[i].data.end());
    // With data of 2 and then 8 bytes, the base header holds 5, the first extended header ends
    // with 11 and the second with 0. The total is then 16, exactly the bytes written here.
    put16(out, i + 1 < chain.size() ? static_cast<uint32_t>(chain[i + 1].data.size() + 3) : 0);
    total += static_cast<uint32_t>(chain[i].data.size() + 3);
  }
  return out;
}

}  // namespace

Placed append_header(std::vector<uint8_t>& archive, const LzhHeader& header) {
  const size_t start = archive.size();
  uint32_t unpacked = header.unpacked_size >= 0 ? static_cast<uint32_t>(header.unpacked_size)
                                                : static_cast<uint32_t>(header.data.size());
  // A sound level-2 header carries its CRC in a common extended header
  // (type 00h) in front of the others, as archivers write it.
  std::vector<ExtendedHeader> extended = header.extended;
  // The two zero bytes hold the place of the CRC, which can only be computed once the header is
  // complete. The insertion goes into the local copy, so the caller's header is unchanged.
  if (header.level == 2 && header.sound_checks) extended.insert(extended.begin(), ExtendedHeader{0, {0, 0}});
  uint32_t chain_total = 0;
  std::vector<uint8_t> chain = chain_bytes(extended, chain_total);
  std::vector<uint8_t> h;
  if (header.level == 2) {
    // 26 is the fixed part, from this size word through the first extended size. The total leaves
    // out the member's data.
    uint32_t total = 26 + chain_total;
    put16(h, total);
    // The method text must have at least five characters, as exactly five are copied.
    h.insert(h.end(), header.method.begin(), header.method.begin() + 5);
    put32(h, header.packed_size >= 0 ? static_cast<uint32_t>(header.packed_size)
                                     : static_cast<uint32_t>(header.data.size()));
    put32(h, unpacked);
    put32(h, 0x4F7C3C54);  // time stamp
    h.push_back(0x20);
    h.push_back(2);
    put16(h, crc16_arc(header.data.data(), header.data.size()));  // the data's CRC
    h.push_back('U');     // OS identifier
    put16(h, first_size(extended));
    h.insert(h.end(), chain.begin(), chain.end());
    if (header.sound_checks) {
      // The CRC covers the whole header with its own field still zero, so it must be taken before
      // the next two lines fill it in. The fixed part ends at 26, where the type byte stands,
      // which puts the field at 27 and 28.
      uint16_t crc = crc16_arc(h.data(), h.size());
      h[27] = static_cast<uint8_t>(crc);  // in the common extended header
      h[28] = static_cast<uint8_t>(crc >> 8);
    }
  } else {
    const bool chained = header.level != 0;
    // Level 1 counts the extended headers as packed bytes: 10 data bytes and one 8-byte name give
    // 10 + 11 = 21. Level 0 writes no chain and counts the data alone.
    uint32_t packed = static_cast<uint32_t>(header.data.size()) + (chained ? chain_total : 0);
    if (header.packed_size >= 0) packed = static_cast<uint32_t>(header.packed_size);
    std::vector<uint8_t> body;  // from the method text to the end of the base header
    body.insert(body.end(), header.method.begin(), header.method.begin() + 5);
    put32(body, packed);
    put32(body, unpacked);
    put16(body, 0x3C20);  // time
    put16(body, 0x2821);  // date
    body.push_back(0x20);
    body.push_back(static_cast<uint8_t>(header.level));
    body.push_back(static_cast<uint8_t>(header.name.size()));
    body.insert(body.end(), header.name.begin(), header.name.end());
    put16(body, 0);  // CRC
    if (chained) {
      body.push_back('M');  // OS identifier
      put16(body, first_size(header.extended));
    }
    // The body is 22 bytes plus the name, and 3 more when chained. The field is one byte, so a
    // level-0 name can have at most 233 bytes.
    h.push_back(static_cast<uint8_t>(body.size()));  // the header size: bytes after the first two
    // The sum is taken modulo 256 over the base header only, without the first two bytes or the
    // extended headers.
    uint8_t checksum = 0;
    if (header.sound_checks)
      for (uint8_t b : body) checksum = static_cast<uint8_t>(checksum + b);
    h.push_back(checksum);
    h.insert(h.end(), body.begin(), body.end());
    if (chained) h.insert(h.end(), chain.begin(), chain.end());
  }
  archive.insert(archive.end(), h.begin(), h.end());
  // Taken between the two appends, when the archive's size is the offset of the first data byte.
  Placed placed{start, archive.size()};
  archive.insert(archive.end(), header.data.begin(), header.data.end());
  return placed;
}

void append_end(std::vector<uint8_t>& archive) { archive.push_back(0); }

std::vector<uint8_t> make_archive(const std::vector<LzhHeader>& headers, std::vector<Placed>* placed) {
  std::vector<uint8_t> archive;
  for (const LzhHeader& h : headers) {
    Placed p = append_header(archive, h);
    // Places are added behind whatever the caller's vector already holds.
    if (placed) placed->push_back(p);
  }
  append_end(archive);
  return archive;
}

ExtendedHeader name_header(const std::string& name) { return {1, bytes_of(name)}; }

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> pattern_bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  // Each block of 251 also starts one higher: with seed 0, byte 0 is 0, byte 1 is 7 and byte 251
  // is 1.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i % 251) * 7 + seed + i / 251);
  return v;
}

LzhHeader named_header(int level, const std::string& name, std::vector<uint8_t> data) {
  LzhHeader h;
  h.level = level;
  // append_header does not write the name field at level 2, so the name has to travel in the
  // chain.
  if (level == 2)
    h.extended = {name_header(name)};
  else
    h.name = name;
  h.data = std::move(data);
  return h;
}

}  // namespace kavro::test
