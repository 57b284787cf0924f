#include "formats/format_table.h"

#include <cstring>

namespace kavro::formats {

const char* const family_names[kFamilyCount] = {
    "RCM(ReComposer)",           // RCM(ReComposer)
    "BALLADE",                   // BALLADE
    "Micro Musician",            // Micro Musician
    "\x8C\x7C\x92\x42\x8E\xD2",  // 芸達者
    "Standerd Midi File",        // Standerd Midi File (the spelling its users know)
    "Tool de Music/Studio",      // Tool de Music/Studio
    "PMD",                       // PMD
    "FMP",                       // FMP
    "MXDRV",                     // MXDRV
    "S98",                       // S98
    "MUCOM88",                   // MUCOM88
};

namespace {

enum Family : uint8_t { kRecomposer = 0, kPmd = 6, kFmp, kMxdrv, kS98, kMucom88 };

// Titles that run to their end byte keep at most what the field text holds.
constexpr uint16_t kWholeTitle = 80;

// What every row after the first sixteen starts from: its own extension,
// the magic compared byte for byte, no title, no version.
constexpr FormatEntry new_row(uint8_t family, const char* extension) {
  FormatEntry row{};
  row.family = family;
  for (size_t i = 0; i + 1 < kExtensionSize && extension[i] != '\0'; ++i) row.extension[i] = extension[i];
  row.version_text = "";
  row.magic_text = "";
  row.wildcard_kinds[0] = kKindEnd;
  row.magic_match = MagicMatch::kBytes;
  return row;
}

constexpr void set_magic(FormatEntry& row, uint32_t offset, const char* text, uint16_t length) {
  row.magic_offset = offset;
  row.magic_text = text;
  row.magic_length = length;
}

constexpr void set_text(uint8_t* field, const char* text) {
  for (size_t i = 0; i + 1 < kPatternSize && text[i] != '\0'; ++i) field[i] = static_cast<uint8_t>(text[i]);
}

// Recomposer 3.0 songs: under .G36 and .G18, and often under the extensions
// of the 2.0 files, whose rows come first and do not take them.
constexpr FormatEntry recomposer3(const char* extension) {
  FormatEntry row = new_row(kRecomposer, extension);
  set_magic(row, 0, "COME ON MUSIC RECOMPOSER RCP3.0", 31);
  row.title_offset = 0x20;
  row.title_length = 64;
  row.version_text = "3.0";
  return row;
}

// Recomposer's control files hold sound settings and no title.
constexpr FormatEntry control_file(const char* extension, const char* magic, uint16_t length,
                                   const char* kind) {
  FormatEntry row = new_row(kRecomposer, extension);
  set_magic(row, 0, magic, length);
  row.detail_text = kind;
  return row;
}

// PMD data has no magic text: byte 0 is the data version, bytes 1-2 the
// first part's pointer, 1Ah. The extension tells the sound source the data
// was compiled for. ".M" must not take .MID or .MMC: the extension must be
// the name's.
constexpr FormatEntry pmd(const char* extension, const char* sound_source) {
  FormatEntry row = new_row(kPmd, extension);
  row.name_match = NameMatch::kEquals;
  set_magic(row, 1, "\x1A\x00", 2);
  row.title_length = kWholeTitle;
  row.title_rule = TitleRule::kPmdMemo;
  row.detail_text = sound_source;
  return row;
}

// PMD's MML source: listed when it has the #Title line PMD's compiler
// reads ("#Title<TAB>text"). The compiler takes the tag in any case at the
// start of a line, and a later one overrides an earlier one.
constexpr FormatEntry pmd_source() {
  FormatEntry row = new_row(kPmd, ".MML");
  row.name_match = NameMatch::kEquals;
  row.title_length = kWholeTitle;
  row.title_rule = TitleRule::kTaggedLine;
  set_text(row.pattern, "#Title");
  row.key_match = KeyMatch::kLastAtLineStart;
  row.needs_title = true;
  row.detail_text = "MML";
  return row;
}

// FMP: the word at 0 points at "FMC", its data version byte and the text
// whose first line is the title.
constexpr FormatEntry fmp(const char* extension) {
  FormatEntry row = new_row(kFmp, extension);
  set_magic(row, 0, "FMC", 3);
  row.magic_at = {2, 0, 0};
  row.title_length = kWholeTitle;
  row.title_rule = TitleRule::kAtPlace;
  row.title_at = {2, 0, 4};
  set_text(row.pattern, "\r\n");
  row.detail_text = "Data version %02Xh";
  row.detail_at = {2, 0, 3};
  return row;
}

// MDX has no magic: the title at 0 must end with 0D 0A 1A.
constexpr FormatEntry mdx() {
  FormatEntry row = new_row(kMxdrv, ".MDX");
  row.title_length = kWholeTitle;
  row.title_rule = TitleRule::kAtPlace;
  set_text(row.pattern, "\r\x1A");
  row.needs_title = true;
  return row;
}

// S98: "S98" and the version digit; the dword at 10h points at the tag.
// Versions 0 to 2 keep a NUL-terminated title there; version 3 keeps
// "[S98]", a BOM when the tag is UTF-8, and key=value lines.
constexpr FormatEntry s98(const char* magic, const char* version, bool key_lines) {
  FormatEntry row = new_row(kS98, ".S98");
  set_magic(row, 0, magic, 4);
  row.version_text = version;
  row.title_length = kWholeTitle;
  row.title_at = {4, 0x10, 0};
  row.title_rule = TitleRule::kAtPlace;
  if (key_lines) {
    row.title_rule = TitleRule::kTaggedLine;
    set_text(row.pattern, "title=");
    row.utf8_mark = "\xEF\xBB\xBF";
    row.utf8_mark_at = {4, 0x10, 5};
  }
  return row;
}

// MUCOM88: the dword at 0Ch points at the MML's tag lines; a 2.0 header
// ("MUB8") says at 20h whether they are UTF-8. The driver's Windows port
// writes "muPb" and a version ("muPb0100"), which moves the tag's dword to
// 12h: every .MUB in circulation today has that header.
constexpr FormatEntry mucom88(const char* magic, bool says_utf8, uint32_t tag_pointer = 0x0C) {
  FormatEntry row = new_row(kMucom88, ".MUB");
  set_magic(row, 0, magic, 4);
  row.title_length = kWholeTitle;
  row.title_rule = TitleRule::kTaggedLine;
  row.title_at = {4, tag_pointer, 0};
  set_text(row.pattern, "#title ");
  if (says_utf8) {
    row.utf8_mark = "\x01";
    row.utf8_mark_at = {0, 0x20, 0};
  }
  return row;
}

}  // namespace

// Ballade titles are cut at a carriage return or the DOS end-of-file byte
// 1Ah. The MIDI rows look for a text-type meta event: FF, a type byte 01..0F
// (ranged wildcard) and the text's length byte (length wildcard, 00..FF).
// The table's length is its rows': a row more or less than kFormatRows does
// not build.
FormatTable format_table = std::to_array<FormatEntry>({
    // family, magic offset, magic length, title offset, title length, version,
    // extension, magic, cut set or pattern and pairs, wildcard kinds
    {0, 0, 2, 2, 30, "1.0", ".MCP", "M1", {0}, {0x0F}},
    {0, 0, 12, 32, 64, "2.0-2.5f", ".RCP", "RCM-PC98V2.0", {0}, {0x0F}},
    {0, 0, 12, 32, 64, "2.5f", ".R36", "RCM-PC98V2.0", {0}, {0x0F}},
    // The Ballade magics are 23 characters: the last one is a space.
    {1, 0, 23, 25, 34, "1.00", ".SNG", "BALLADE SONG Ver. 1.00 ", {0x0D, 0x1A}, {0x0F}},
    {1, 0, 23, 25, 34, "2.00", ".SNG", "BALLADE SONG Ver. 2.00 ", {0x0D, 0x1A}, {0x0F}},
    {1, 0, 23, 25, 34, "3.00", ".SNG", "BALLADE SONG Ver. 3.00 ", {0x0D, 0x1A}, {0x0F}},
    {1, 0, 23, 25, 34, "4.00", ".SNG", "BALLADE SONG Ver. 4.00 ", {0x0D, 0x1A}, {0x0F}},
    {2, 0, 2, 2, 30, "1.0", ".MMC", "MC", {0}, {0x0F}},
    {2, 0, 23, 24, 40, "2.0", ".MM2", "MicroMusicianVer2.00SNG", {0}, {0x0F}},
    {2, 8, 13, 37, 20, "3.0", ".MM3", "MicroMusician", {0}, {0x0F}},
    {3, 0, 3, 3, 52, "", ".SEQ", "SEQ", {0}, {0x0F}},
    {4, 0, 4, 0, 3, "", ".MID", "MThd", {0xFF, 0x3F, 0x3F, 0x01, 0x0F, 0x00, 0xFF}, {0x00, 0x01, 0x0F}},
    {4, 0, 4, 0, 3, "", ".STD", "MThd", {0xFF, 0x3F, 0x3F, 0x01, 0x0F, 0x00, 0xFF}, {0x00, 0x01, 0x0F}},
    {5, 0, 4, 0, 3, "1.20", ".TMD", "MThd", {0xFF, 0x3F, 0x3F, 0x01, 0x0F, 0x00, 0xFF}, {0x00, 0x01, 0x0F}},
    // Spare rows: "DUMY" has no dot, so it is found anywhere in a name, and
    // their empty magic reads nothing.
    {0, 0, 0, 0, 0, "", "DUMY", "", {0}, {0x0F}},
    {0, 0, 0, 0, 0, "", "DUMY", "", {0}, {0x0F}},

    recomposer3(".RCP"),
    recomposer3(".R36"),
    recomposer3(".G36"),
    recomposer3(".G18"),
    control_file(".GSD", "COME ON MUSIC\0GS CONTROL 1.0", 28, "GS control"),
    control_file(".CM6", "COME ON MUSIC", 13, "CM-64 control"),
    control_file(".MTD", "COME ON MUSIC", 13, "MT-32 control"),
    pmd(".M", "OPN"),
    pmd(".M2", "OPNA"),
    pmd(".MZ", "PPZ8"),
    pmd(".M26", "OPN"),
    pmd(".M86", "OPNA"),
    pmd_source(),
    fmp(".OPI"),
    fmp(".OVI"),
    fmp(".OZI"),
    mdx(),
    s98("S980", "0", false),
    s98("S981", "1", false),
    s98("S982", "2", false),
    s98("S983", "3", true),
    mucom88("MUC8", false),
    mucom88("MUB8", true),
    mucom88("muPb", false, 0x12),
});

bool magic_equals(const FormatEntry& row, const char* field) {
  if (row.magic_match == MagicMatch::kText) return std::strcmp(field, row.magic_text) == 0;
  return std::memcmp(field, row.magic_text, row.magic_length) == 0;
}

}  // namespace kavro::formats
