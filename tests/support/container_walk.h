// Lists a container through the seam as a cataloguer would, entering the
// containers found inside it, for tests of the container readers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/container.h"

namespace kavro::test {

struct WalkedEntry {
  std::string path;  // the chain: "A.ZIP/SONGS/IN.7Z/SONG.MID" (folders as the entries give them)
  uint64_t size = 0;
  container::EntryNote note = container::EntryNote::kNone;
  std::string reason;
  std::string head;  // the first bytes read, up to the walk's read limit
};

struct WalkResult {
  std::vector<WalkedEntry> entries;
  std::vector<std::string> errors;  // "<container path>: <error()>"
  uint64_t bytes_read = 0;          // from every entry file
};

struct WalkLimits {
  int depth = 4;                   // containers entered below the first
  size_t read_limit = 1 << 20;     // bytes read from each entry
};

// The kind among `kinds` whose probe accepts the file, or null.
const container::Kind* find_kind(platform::File& file, const container::Kind* kinds, size_t count);

// Walks the container in `file` named `name`; entries that are containers
// themselves (and within the depth) are entered instead of listed.
void walk_container(std::unique_ptr<platform::File> file, const std::string& name,
                    const container::Kind* kinds, size_t count, const WalkLimits& limits, WalkResult& result);

}  // namespace kavro::test
