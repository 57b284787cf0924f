/*
 * Catalogues a host file as LHA without probing it first; a failed open is noted and gives 0.
 */
#include "formats/archive_catalogue.h"

#include "formats/container_catalogue.h"
#include "lha/lha_container.h"

namespace kavro::formats {

int catalogue_archive(const std::string& label, const std::string& name) {
  return catalogue_host_container(lha::kLhaKind, label, name);
}

}  // namespace kavro::formats
