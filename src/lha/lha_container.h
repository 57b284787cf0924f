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
// and holds at least one member, its first header found where each says:
// at offset 0, which makes an archive whatever else the file may carry;
// found by the stub scan (the first 2048 bytes, and in a DOS program the
// first 64 KiB), which a caller tries only on a file that carries no sign
// of another kind of container.
bool probe_lha_at_start(platform::File& file);
bool probe_lha_stub(platform::File& file);
// At the start, else behind a stub.
bool probe_lha(platform::File& file);
std::unique_ptr<container::Container> open_lha(std::unique_ptr<platform::File> file, std::string& reason);

// Tried before the format rows: an archive is never taken for a song by its
// name. The probe both reads a header at 0 and scans a program's stub.
// An archive at the file's start is as definite as any other kind's mark;
// the stub scan is tried after every kind's mark, and before the rows.
inline constexpr container::Kind kLhaKind = {"LHA", probe_lha_stub, open_lha, probe_lha_at_start, true};
// The kinds of this folder, as the cataloguer registers them.
inline constexpr container::Kind lha_kinds[] = {kLhaKind};

}  // namespace kavro::lha
