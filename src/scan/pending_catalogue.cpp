// Stand-ins for the cataloguers and the extension remap while they are not
// yet part of the program: weak, so that the real definitions replace them.
// Delete this file when catalogue.cpp, archive_catalogue.cpp and
// extension_remap.cpp are in.
#include <string>

#include "driver/command_line.h"
#include "formats/archive_catalogue.h"
#include "formats/catalogue.h"

namespace kavro {

__attribute__((weak)) int formats::catalogue_plain_file(const std::string&, const std::string&) { return 0; }
__attribute__((weak)) int formats::catalogue_archive(const std::string&, const std::string&) { return 0; }
__attribute__((weak)) void driver::apply_extension_remap(const char*) {}

}  // namespace kavro
