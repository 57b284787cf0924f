// Names of the POSIX host found the DOS way: the program builds upper-cased
// paths, and each is resolved to the host path it stands for, component by
// component and without regard to case, with the host paths of the names a
// search presented remembered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace kavro::platform {

std::string join(const std::string& directory, const std::string& name);
// The path without the separators it ends with ("/" stays).
std::string strip_separators(std::string path);

// A remembered host path and the entry's attribute byte as a listing found
// it (0 when the path was resolved without a listing).
struct KnownPath {
  std::string host;
  uint8_t attribute;
};

// A host path as a directory handle and the name in it (the whole path and
// AT_FDCWD when the directory cannot be opened).
struct HostPlace {
  int directory;
  const char* name;
};

class HostNames {
 public:
  // The host path of a path the program built: remembered paths first,
  // then component by component, exactly or without regard to case.
  std::string resolve(const std::string& path);
  // A search directory named on the command line, as written there.
  void pin(const std::string& directory);
  bool pinned(const std::string& path) const { return pinned_.count(path) != 0; }
  // The remembered host path of a presented path, or null.
  const KnownPath* known(const std::string& path) const;
  // The entries of one listing of directory, sorted by presented name.
  void remember_listing(const std::string& directory, const std::vector<DirEntry>& entries);
  // Where the host path lies, for the *at calls.
  HostPlace place_of(const std::string& host);

 private:
  void remember(const std::string& presented, const std::string& host);

  // Remembered paths, presented path to host path. The cache is bounded: a
  // listing or lookup that would take it past kKnownPathLimit lets all go
  // first, so that a tree of any size costs the same memory (4,096 paths
  // are about 1 MB) and the directory just listed is always remembered
  // whole. A presented name that stands for two host names (Music and
  // MUSIC) is never remembered: each lookup then takes the exact spelling.
  static constexpr size_t kKnownPathLimit = 4096;
  std::unordered_map<std::string, KnownPath> known_;
  // The search directories named on the command line: never let go.
  std::unordered_map<std::string, std::string> pinned_;
  // The directory of the file last looked up stays open, so that the stat
  // and the open of each file the walk meets look up one name in it
  // instead of walking every directory of the path again; it is closed
  // when a file of another directory is looked up.
  int directory_fd_ = -1;
  std::string directory_host_;
};

HostNames& host_names();

}  // namespace kavro::platform
