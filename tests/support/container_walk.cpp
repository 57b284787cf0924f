/*
 * Identifies a file's container kind by probing, opens it and goes through its entries depth
 * first, recursing into entries that are containers themselves. Every level appends to the same
 * WalkResult, so nested entries land in the order they are met. Failures become error strings or
 * entry notes, and the walk carries on with what remains.
 */
#include "support/container_walk.h"

namespace kavro::test {

const container::Kind* find_kind(platform::File& file, const container::Kind* kinds, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // The first accepting kind wins, so the order of the array decides when several would match.
    if (kinds[i].probe(file)) return &kinds[i];
  }
  return nullptr;
}

namespace {

void walk(std::unique_ptr<platform::File> file, const std::string& name, const container::Kind& kind,
          const container::Kind* kinds, size_t count, const WalkLimits& limits, int depth, WalkResult& result) {
  std::string reason;
  std::unique_ptr<container::Container> opened = kind.open(std::move(file), reason);
  if (!opened) {
    result.errors.push_back(name + ": " + reason);
    return;
  }
  container::Entry entry;
  while (opened->next(entry)) {
    WalkedEntry walked;
    // A non-empty folder has to bring its own separators: "A.ZIP", "/SONGS/" and "X.MID" give
    // "A.ZIP/SONGS/X.MID".
    walked.path = name + (entry.folder.empty() ? "/" : entry.folder) + entry.name;
    walked.size = entry.size;
    walked.note = entry.note;
    walked.reason = entry.reason;
    if (entry.note == container::EntryNote::kNone) {
      std::unique_ptr<platform::File> inner = opened->open(reason);
      if (!inner) {
        walked.note = container::EntryNote::kUnreadable;
        walked.reason = reason;
      } else if (const container::Kind* inner_kind = find_kind(*inner, kinds, count)) {
        // The outermost container has depth 0, so a limit of 4 enters four nested levels and lists
        // a fifth as passed over.
        if (depth < limits.depth) {
          walk(std::move(inner), walked.path, *inner_kind, kinds, count, limits, depth + 1, result);
          continue;
        }
        walked.note = container::EntryNote::kPassedOver;
        walked.reason = "below the depth limit";
      } else if (inner->seek(0)) {
        walked.head.resize(limits.read_limit);
        size_t got = 0;
        while (got < walked.head.size()) {
          const size_t n = inner->read(reinterpret_cast<uint8_t*>(walked.head.data()) + got, walked.head.size() - got);
          // Zero means either the end or a failure; failed() below tells them apart, and the bytes
          // already read stay in head.
          if (n == 0) break;
          got += n;
        }
        walked.head.resize(got);
        result.bytes_read += got;
        if (inner->failed(reason)) {
          walked.note = container::EntryNote::kUnreadable;
          walked.reason = reason;
        }
      }
    }
    result.entries.push_back(walked);
  }
  if (!opened->error().empty()) result.errors.push_back(name + ": " + opened->error());
}

}  // namespace

void walk_container(std::unique_ptr<platform::File> file, const std::string& name,
                    const container::Kind* kinds, size_t count, const WalkLimits& limits, WalkResult& result) {
  const container::Kind* kind = find_kind(*file, kinds, count);
  if (kind == nullptr) {
    result.errors.push_back(name + ": no container kind");
    return;
  }
  walk(std::move(file), name, *kind, kinds, count, limits, 0, result);
}

}  // namespace kavro::test
