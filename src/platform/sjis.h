// Shift_JIS on a UTF-8 host: the text kavro writes is Shift_JIS (CP932 and
// the PC-98 ruled-line codes); terminals and file names on the host are
// UTF-8. These are the conversions between the two, and the DOS way of
// upper-casing a Shift_JIS name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::platform {

// Lead bytes of a double-byte character.
constexpr bool is_sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// Second bytes of a double-byte character (7Fh is none).
constexpr bool is_sjis_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
// A lead byte with a second byte behind it: the two are one character. A
// byte that cannot be a second byte ("/" above all) stands on its own.
constexpr bool is_sjis_pair(uint8_t lead, uint8_t next) { return is_sjis_lead(lead) && is_sjis_trail(next); }

// A character CP932 lacks, in the program's Shift_JIS texts: 7Fh (never a
// second byte, and a control byte that no outside name keeps: see
// name_to_program_text) followed by the character's UTF-8 bytes. The
// converting UTF-8 output writes the character; the Shift_JIS output shows
// "?" (text::outside_text); upper-casing and cutting take it whole.
constexpr uint8_t kMark = 0x7F;

// The bytes of the character at `at` of a program text: a mark with its
// character, a double-byte pair, or one byte. At least 1, at most what is
// left of the text.
size_t sjis_char_length(std::string_view text, size_t at);
// The UTF-8 character a mark at `at` carries (empty when the byte there
// begins no mark).
std::string_view mark_character(std::string_view text, size_t at);
// The columns the text takes: a byte each, a mark one column for its "?".
size_t sjis_columns(std::string_view text);

// UTF-8 -> the program's Shift_JIS text: each character CP932 writes as its
// bytes, each other one as a mark. A mark already there stays, so that a
// program text goes through unchanged; a 7Fh that begins none becomes a
// space. False (and `text` unspecified) when `utf8` is not valid UTF-8.
bool utf8_to_program_text(std::string_view utf8, std::string& text);
// A name from outside (a host file, an entry of a container) as program
// text: converted as above when it is valid UTF-8, else its own bytes (the
// Shift_JIS of the PC-98 era) with every 7Fh a space, so that no byte of
// theirs is taken for a mark.
std::string name_to_program_text(std::string_view name);

// Streaming Shift_JIS -> UTF-8. Text may arrive in any pieces: a lead byte
// at the end of one piece waits for its second byte in the next. A byte
// sequence that is not valid Shift_JIS becomes U+FFFD; an ASCII byte after
// a stray lead byte is kept, so CR LF and the spaces that pad a field
// survive a character cut in half.
class SjisToUtf8 {
 public:
  // Appends the UTF-8 form of `sjis` to `utf8`.
  void convert(std::string_view sjis, std::string& utf8);
  // Ends the stream: a lead byte still waiting becomes U+FFFD.
  void finish(std::string& utf8);
  bool has_pending() const { return pending_lead_ != 0 || !mark_.empty(); }

 private:
  uint8_t pending_lead_ = 0;  // 0, or a lead byte whose second byte has not come
  std::string mark_;          // a mark whose character has not come whole
};

// The whole text at once (no lead byte is carried over).
std::string sjis_to_utf8(std::string_view sjis);

// UTF-8 -> Shift_JIS (CP932) for host file names: true with the bytes in
// `sjis` when `utf8` is valid UTF-8 and CP932 can write every character of
// it; false (and `sjis` unspecified) when it cannot be converted.
bool utf8_to_sjis(std::string_view utf8, std::string& sjis);

// Upper-cases a to z as a Japanese DOS does: the second byte of a
// double-byte character and the bytes of a mark are never touched.
void sjis_upper_case(std::string& text);

bool is_valid_utf8(std::string_view text);

// Upper-cases a name as the directory search presents it: the Japanese DOS
// way for Shift_JIS, every a to z for a name that is valid UTF-8 (a name in
// an encoding CP932 cannot write has no double-byte characters to spare).
std::string dos_upper_name(std::string_view name);

// The name a directory search presents for a host file name: its program
// text (name_to_program_text), upper-cased the Japanese DOS way.
std::string present_host_name(std::string_view host_name);

// The name a container's entry is presented by (an archive member, a file of
// a disk image's volume), for the format rows and the listing alike: as a
// host name is, upper-cased the Japanese DOS way, so that a name stored in
// lower or mixed case is taken as the same name in capitals.
std::string present_entry_name(std::string_view name);

// A host path in the program's terms: each component between "/" that is
// UTF-8 becomes program text (marks for what CP932 lacks); the others keep
// their bytes.
std::string host_path_to_sjis(std::string_view path);

// The longest length up to `limit` that does not cut a double-byte character
// or a mark of the Shift_JIS text in two.
size_t sjis_cut_length(std::string_view text, size_t limit);

}  // namespace kavro::platform
