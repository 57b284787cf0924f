#include "formats/format_table.h"

namespace kavro::formats {

const char* const family_names[kFamilyCount] = {
    "RCM(ReComposer)",           // RCM(ReComposer)
    "BALLADE",                   // BALLADE
    "Micro Musician",            // Micro Musician
    "\x8C\x7C\x92\x42\x8E\xD2",  // 芸達者
    "Standerd Midi File",        // Standerd Midi File (the spelling its users know)
    "Tool de Music/Studio",      // Tool de Music/Studio
};

// Ballade titles are cut at a carriage return or the DOS end-of-file byte
// 1Ah. The MIDI rows look for a text-type meta event: FF, a type byte 01..0F
// (ranged wildcard) and the text's length byte (length wildcard, 00..FF).
FormatTable format_table = {{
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
}};

}  // namespace kavro::formats
