// Stand-in for the archive cataloguer while it is not yet part of the
// program: weak, so that the real definition replaces it. Delete this file
// when archive_catalogue.cpp is in.
#include <string>

#include "formats/archive_catalogue.h"

namespace kavro {

__attribute__((weak)) int formats::catalogue_archive(const std::string&, const std::string&) { return 0; }

}  // namespace kavro
