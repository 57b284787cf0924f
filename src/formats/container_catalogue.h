// The cataloguer of containers: walks the entries of an LHA archive, a disk
// image, an archive read by libarchive or a compressed file, catalogues each
// file inside as a plain file would be, and enters the containers found
// inside in turn.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "container/container.h"
#include "platform/platform.h"

namespace kavro::formats {

// Containers are entered up to this many below the one on the host: a fifth
// one nested inside them is passed over with a note.
constexpr int kMaxNestingDepth = 4;
// Containers entered inside the containers of one host file, at most: a
// small file of copies nested in copies (a "bomb", or an archive that holds
// itself) would else be walked for hours. Those right inside the host file
// do not count (a CD image of thousands of archives); a collection nests
// far fewer; the rest of a host file past the budget is passed over with
// one note.
constexpr int kMaxContainersPerHostFile = 1024;

// Tests put a table of their own in place of the kinds of container; an
// empty one restores the program's.
void set_container_kinds(std::span<const container::Kind> kinds);

// The first kind of the table that accepts `file`, or null. The table's
// first kind (LHA) is tried before the format rows, as it always was; the
// others only on a file that no format row accepts, which spares a music
// file every probe.
const container::Kind* probe_before_rows(platform::File& file);
const container::Kind* probe_after_rows(platform::File& file);

// Catalogues the entries of `file`, which `kind` accepted: `location` is the
// container's own (the host location and its name, "MUSIC/SONGS.LZH"),
// `label` the label its entries inherit, `depth` 0 for a host file. The file
// stays the caller's, who asks it afterwards whether a read failed. Returns
// the number of listing entries written.
int catalogue_container(const container::Kind& kind, platform::File& file, const std::string& location,
                        const std::string& label, int depth);

// A container in run::current_dir_path, which `kind` accepted a moment ago.
int catalogue_host_container(const container::Kind& kind, const std::string& label, const std::string& name);

// The fixed texts of this module.
enum ContainerText { kPassedOver, kContainerTextCount };
extern const char* const container_texts[kContainerTextCount];

}  // namespace kavro::formats
