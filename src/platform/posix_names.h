// Names of the POSIX host found the DOS way: the program builds upper-cased
// paths, and each is resolved to the host path it stands for, component by
// component and without regard to case, with the host paths of the names a
// search presented remembered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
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

// Shared by the walk and the workers: every call takes the lock, answers
// are copies, and the directory that place_of keeps open is each thread's.
class HostNames {
 public:
  // The host path of a path the program built: remembered paths first
  // (the deepest remembered directory of the path), then component by
  // component, exactly or without regard to case. Iterative, with memory
  // linear in the path, however many components it has.
  std::string resolve(const std::string& path);
  // A search directory named on the command line, as written there.
  void pin(const std::string& directory);
  bool pinned(const std::string& path) const;
  // The remembered host path of a presented path, into `found`; false when
  // none is remembered.
  bool known(const std::string& path, KnownPath& found) const;
  // The entries of one listing of directory (whose host path is
  // host_directory), sorted by presented name, each with its host name.
  void remember_listing(const std::string& directory, const std::string& host_directory,
                        const std::vector<DirEntry>& entries);
  // Where the host path lies, for the *at calls: valid on the calling
  // thread until its next place_of.
  HostPlace place_of(const std::string& host);

 private:
  // A name of a listing: its host name and attribute byte.
  struct KnownName {
    std::string host_name;
    uint8_t attribute;
  };
  // The names one listing of a directory presented, by presented name. The
  // listings remembered lie on one path, so that each names its directory
  // by lengths of the deepest one's paths: memory linear in the depth.
  struct Listing {
    size_t directory_length;  // of deep_directory_: the directory as the program built it
    size_t host_length;       // of deep_host_: its host path
    std::unordered_map<std::string, KnownName> names;
  };

  bool lookup(const std::string& path, KnownPath& found) const;
  void remember_resolved(const std::string& presented, const std::string& host);
  void note_key(size_t length) { longest_key_ = length > longest_key_ ? length : longest_key_; }

  // The listings remembered are those of the directory listed last and of
  // the directories above it: the path the walk is on, whose entries the
  // walk holds in its own search records anyway. Listing a directory lets
  // go of the listings of every directory that is not above it, so that
  // memory follows the walk's depth and every lookup the walk makes in a
  // directory it is in is answered without reading the directory again,
  // however large it is and however deep the walk went below it. A
  // presented name that stands for two host names (Music and MUSIC) is
  // never remembered: each lookup then takes the exact spelling.
  std::vector<Listing> listings_;
  // The directory listed last, as the program built it (ending in "/", or
  // empty) and as its host path.
  std::string deep_directory_;
  std::string deep_host_;
  // Paths resolved outside any listing: let go all at once when they hold
  // kResolvedLimit paths or kResolvedBytes bytes (paths thousands of
  // directories deep), so that they cost bounded memory.
  static constexpr size_t kResolvedLimit = 4096;
  static constexpr size_t kResolvedBytes = 256 * 1024;
  std::unordered_map<std::string, KnownPath> resolved_;
  size_t resolved_bytes_ = 0;
  // The search directories named on the command line: never let go.
  std::unordered_map<std::string, std::string> pinned_;
  // No remembered path is longer: a longer prefix of a path is not looked
  // up, so that resolving a path of many components costs time linear in
  // its length when little is remembered.
  size_t longest_key_ = 0;
  mutable std::mutex mutex_;
};

HostNames& host_names();

}  // namespace kavro::platform
