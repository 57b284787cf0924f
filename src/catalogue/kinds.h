// The kinds of container the cataloguer knows, gathered from the list each
// reader folder exports (lha/, archive/, image/), and the order in which a
// file is tried for them.
#pragma once

#include <span>

#include "container/container.h"
#include "platform/platform.h"

namespace kavro::catalogue {

// LHA's kinds, then libarchive's, then the disk images' (their probes look
// at sizes and headers an archive never has, the raw size table last).
std::span<const container::Kind> program_kinds();

// Tests put a table of their own in place of the program's; an empty one
// restores it.
void set_container_kinds(std::span<const container::Kind> kinds);

// Before the format rows: the first kind whose definite signature the file
// carries, in table order, else the first kind tried before the rows whose
// probe accepts it. Null when none does.
const container::Kind* probe_before_rows(platform::File& file);
// After the format rows, on a file that no row accepts: the first of the
// other kinds whose probe accepts it (a probe that is the kind's signature
// was tried already).
const container::Kind* probe_after_rows(platform::File& file);

}  // namespace kavro::catalogue
