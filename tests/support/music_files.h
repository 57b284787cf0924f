// Synthetic files of the FM-driver formats and of Recomposer 3.0, laid out
// as their format descriptions say, for the tests of the later format rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavro::test {

using namespace std::string_literals;

inline std::string le16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
inline std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

inline void put(std::string& bytes, size_t at, const std::string& what) {
  if (bytes.size() < at + what.size()) bytes.resize(at + what.size(), '\0');
  bytes.replace(at, what.size(), what);
}

// "曲名" and "タイトル" in Shift_JIS, and 曲名 in UTF-8.
inline const std::string kSjisKyokumei = "\x8B\xC8\x96\xBC";
inline const std::string kSjisTitle = "\x83\x5E\x83\x43\x83\x67\x83\x8B";
inline const std::string kUtf8Kyokumei = "\xE6\x9B\xB2\xE5\x90\x8D";

// Recomposer 3.0: the 31-character magic and its NUL, the title at 20h
// (space padded), at least 518 bytes.
inline std::string rcp3(const std::string& title) {
  std::string bytes = "COME ON MUSIC RECOMPOSER RCP3.0\0"s;
  put(bytes, 0x20, title + std::string(title.size() < 128 ? 128 - title.size() : 0, ' '));
  bytes.resize(0x600, '\0');
  return bytes;
}

// The Recomposer 2.0 header (the first sixteen rows' .RCP).
inline std::string rcp2(const std::string& title) {
  std::string bytes = "RCM-PC98V2.0(C)COME ON MUSIC\r\n\0\0"s;
  put(bytes, 0x20, title + std::string(64 - title.size(), ' '));
  bytes.resize(0x200, '\0');
  return bytes;
}

inline std::string gsd() {
  std::string bytes = "COME ON MUSIC\0GS CONTROL 1.0"s;
  bytes.resize(0xA71, '\0');
  return bytes;
}

inline std::string cm6(const std::string& device) {
  std::string bytes = "COME ON MUSIC"s;
  put(bytes, 0x10, "R " + device);
  bytes.resize(0x5849, '\0');
  return bytes;
}

// PMD compiled data, laid out as its compiler writes it: version byte, the
// part pointers (counted from offset 1), the voice pointer at 19h; before
// the voice data the memo table's pointer, the layout byte and FEh; the memo
// table points at the file names (three of them with layout 48h), the
// title, the composer and the arranger, and ends with a 0 word.
struct PmdFile {
  std::string bytes;
  size_t voice_pointer_at = 0x19;  // the word giving T
  size_t voice_mark_at = 0;        // file offset T: FEh
  size_t memo_pointer_at = 0;      // file offset T - 3
  size_t memo_table_at = 0;        // file offset of the memo table's first word
};

inline PmdFile pmd(const std::string& title, uint8_t layout = 0x48) {
  PmdFile f;
  std::string& b = f.bytes;
  b = "\x00\x1A\x00"s;
  for (int part = 1; part < 12; ++part) b += le16(0x1A);
  b += "\0\0"s;  // the voice pointer, set below
  b += "\x80"s;  // data offset 1Ah: the parts end at once
  int names = 1 + (layout >= 0x42) + (layout >= 0x48);
  std::vector<std::string> texts(static_cast<size_t>(names), "");
  texts.push_back(title);
  texts.push_back("M.Composer");
  texts.push_back("Arranger");
  std::vector<size_t> text_at;
  for (const std::string& t : texts) {
    text_at.push_back(b.size());
    b += t + '\0';
  }
  f.memo_table_at = b.size();
  for (size_t at : text_at) b += le16(static_cast<uint32_t>(at - 1));
  b += le16(0);
  f.memo_pointer_at = b.size();
  b += le16(static_cast<uint32_t>(f.memo_table_at - 1));
  b += static_cast<char>(layout);
  f.voice_mark_at = b.size();
  b += "\xFE"s;
  b += std::string(26, '\x11');  // one voice
  put(b, f.voice_pointer_at, le16(static_cast<uint32_t>(f.voice_mark_at)));
  return f;
}

// FMP: the word at 0 points at "FMC", the data version and the text.
inline std::string fmp(const std::string& text, uint8_t version = 0x42, uint32_t pointer = 0x40) {
  std::string bytes = le16(pointer) + std::string(30, '\x55');
  put(bytes, pointer, "FMC"s + static_cast<char>(version) + text);
  bytes += std::string(16, '\x66');
  return bytes;
}

// MDX: the title, 0D 0A 1A, the PDX name, then big-endian offsets.
inline std::string mdx(const std::string& title) {
  return title + "\r\n\x1A" + "VOICE.PDX\0"s + "\x00\x10\x00\x20"s + std::string(16, '\x77');
}

// S98: "S98", the version digit, the tag's offset at 10h, the tag at the end.
inline std::string s98(char version, const std::string& tag, uint32_t tag_offset = 0x80) {
  std::string bytes = "S98"s + version;
  put(bytes, 0x10, le32(tag.empty() ? 0 : tag_offset));
  bytes.resize(tag_offset, '\x5A');
  if (!tag.empty()) bytes += tag;
  return bytes;
}

// MUCOM88: "MUB8" (2.0) header of 50h bytes with the tag's offset at 0Ch
// and the UTF-8 flag at 20h; "MUC8" (1.0) of 20h bytes.
inline std::string mub(const std::string& magic, const std::string& tags, bool utf8 = false) {
  size_t header = magic == "MUB8" ? 0x50 : 0x20;
  std::string bytes = magic;
  bytes.resize(header, '\0');
  std::string music(64, '\x21');
  put(bytes, 4, le32(static_cast<uint32_t>(header)));
  put(bytes, 8, le32(static_cast<uint32_t>(music.size())));
  put(bytes, 0x0C, le32(tags.empty() ? 0 : static_cast<uint32_t>(header + music.size())));
  put(bytes, 0x10, le32(static_cast<uint32_t>(tags.size())));
  if (header == 0x50) put(bytes, 0x20, le32(utf8 ? 1 : 0));
  return bytes + music + tags + (tags.empty() ? ""s : "\0"s);
}

// MUCOM88 as its Windows port writes it: "muPb0100", the tag's offset at
// 12h and its size at 16h, the music, then the tag lines.
inline std::string mupb(const std::string& tags) {
  std::string bytes = "muPb0100";
  bytes.resize(0x40, '\0');
  std::string music(64, '\x21');
  put(bytes, 0x0A, le32(0x40));
  put(bytes, 0x12, le32(tags.empty() ? 0 : static_cast<uint32_t>(bytes.size() + music.size())));
  put(bytes, 0x16, le32(static_cast<uint32_t>(tags.size())));
  return bytes + music + tags + (tags.empty() ? ""s : "\0"s);
}

}  // namespace kavro::test
