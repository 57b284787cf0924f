// An LHA archive as a container: its entries are the members in archive
// order, each opened as a seekable file of its decoded bytes. One member is
// decoded at a time, through the archive's own member stream.
#pragma once

#include <memory>
#include <string>

#include "container/container.h"
#include "platform/platform.h"

namespace kavro::lha {

// True when `file` holds an archive whose directory reads to its end mark
// and holds at least one member.
bool probe_lha(platform::File& file);
std::unique_ptr<container::Container> open_lha(std::unique_ptr<platform::File> file, std::string& reason);

// Tried before the format rows: an archive is never taken for a song by its
// name. The probe both reads a header at 0 and scans a program's stub.
inline constexpr container::Kind kLhaKind = {"LHA", probe_lha, open_lha, nullptr, true};
// The kinds of this folder, as the cataloguer registers them.
inline constexpr container::Kind lha_kinds[] = {kLhaKind};

}  // namespace kavro::lha
