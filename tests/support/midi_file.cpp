/*
 * Joins a header chunk and one track by hand; the title's length is a single byte, so titles must
 * stay within 127 bytes.
 */
#include "support/midi_file.h"

namespace kavro::test {

std::string midi_with_title(const std::string& title) {
  std::string track = std::string("\x00\xff\x03", 3) + static_cast<char>(title.size()) + title +
                      std::string("\x00\xff\x2f\x00", 4);
  std::string size = {0, 0, 0, static_cast<char>(track.size())};
  return std::string("MThd\x00\x00\x00\x06\x00\x01\x00\x01\x01\xe0", 14) + "MTrk" + size + track;
}

}  // namespace kavro::test
