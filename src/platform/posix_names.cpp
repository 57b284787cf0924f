#include "platform/posix_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/sjis.h"

namespace kavro::platform {

namespace {

// Appends to `host` (a host directory, "" for the current one) the host
// name that `name` stands for: the name itself when it exists, else the
// first host name (in byte order) whose presented form is that of the name
// (equal without regard to case, a UTF-8 name found by its Shift_JIS form),
// else the name unchanged. A path too long for the host stays as it is: the
// call that uses it says so.
void append_component(std::string& host, std::string_view name) {
  if (!host.empty() && host.back() != '/') host += '/';
  size_t at = host.size();
  host += name;
  if (name.empty() || name == "." || name == "..") return;
  struct stat st;
  if (lstat(host.c_str(), &st) == 0 || errno != ENOENT) return;
  std::string directory = at == 0 ? std::string(".") : host.substr(0, at);
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  std::string best;
  bool found = false;
  const std::string presented = present_host_name(name);
  while (struct dirent* entry = readdir(dir)) {
    if (present_host_name(entry->d_name) == presented && (!found || best > entry->d_name)) {
      best = entry->d_name;
      found = true;
    }
  }
  closedir(dir);
  if (found) host.replace(at, std::string::npos, best);
}

}  // namespace

std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::string strip_separators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool HostNames::lookup(const std::string& path, KnownPath& found) const {
  size_t slash = path.rfind('/');
  size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  // The deepest listing first: most lookups are in the directory listed last.
  for (auto listing = listings_.rbegin(); listing != listings_.rend(); ++listing) {
    if (listing->directory_length != name_at || path.compare(0, name_at, deep_directory_, 0, name_at) != 0) continue;
    auto name = listing->names.find(path.substr(name_at));
    if (name == listing->names.end()) continue;
    found.host = join(deep_host_.substr(0, listing->host_length), name->second.host_name);
    found.attribute = name->second.attribute;
    return true;
  }
  auto resolved = resolved_.find(path);
  if (resolved == resolved_.end()) return false;
  found = resolved->second;
  return true;
}

bool HostNames::known(const std::string& path, KnownPath& found) const {
  std::lock_guard lock(mutex_);
  return lookup(path, found);
}

bool HostNames::pinned(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return pinned_.count(path) != 0;
}

void HostNames::remember_resolved(const std::string& presented, const std::string& host) {
  if (resolved_.size() >= kResolvedLimit || resolved_bytes_ >= kResolvedBytes) {
    resolved_.clear();
    resolved_bytes_ = 0;
  }
  resolved_[presented] = KnownPath{host, 0};
  resolved_bytes_ += presented.size() + host.size();
  note_key(presented.size());
}

std::string HostNames::resolve(const std::string& path) {
  std::string core = strip_separators(path);
  std::string trail = path.substr(core.size());
  if (core.empty() || core == "/") return path;
  // The deepest directory of the path (or the path itself) that is
  // remembered, a pinned one before a listed one.
  std::string host;
  size_t end = core.size();
  bool found = false;
  std::string prefix;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (end <= longest_key_) {
      prefix.assign(core, 0, end);
      auto pin = pinned_.find(prefix);
      KnownPath hit;
      if (pin != pinned_.end() || lookup(prefix, hit)) {
        host = pin != pinned_.end() ? pin->second : hit.host;
        found = true;
        break;
      }
    }
    size_t slash = end == 0 ? std::string::npos : core.rfind('/', end - 1);
    if (slash == std::string::npos || slash == 0) break;
    end = slash;
  }
  if (found && end == core.size()) return host + trail;
  // The host is asked without the lock: other threads go on meanwhile.
  lock.unlock();
  size_t start = found ? end + 1 : 0;
  if (!found && core[0] == '/') {
    host.assign(1, '/');  // assign, not = "/": GCC 12 warns falsely at -O3 (-Wrestrict)
    start = 1;
  }
  while (start <= core.size()) {
    size_t slash = core.find('/', start);
    if (slash == std::string::npos) slash = core.size();
    append_component(host, std::string_view(core).substr(start, slash - start));
    start = slash + 1;
  }
  lock.lock();
  remember_resolved(core, host);
  return host + trail;
}

void HostNames::pin(const std::string& directory) {
  std::string host = resolve(directory);
  std::string key = strip_separators(dos_upper_name(directory));
  std::lock_guard lock(mutex_);
  note_key(key.size());
  pinned_[key] = strip_separators(host);
}

namespace {

// `prefix`'s first `length` bytes begin `path` and end at one of its
// components.
bool begins_path(const std::string& path, const std::string& prefix, size_t length) {
  if (path.size() < length || path.compare(0, length, prefix, 0, length) != 0) return false;
  return length == 0 || path.size() == length || prefix[length - 1] == '/' || path[length] == '/';
}

}  // namespace

void HostNames::remember_listing(const std::string& directory, const std::string& host_directory,
                                 const std::vector<DirEntry>& entries) {
  // The listings of directories that are not above this one go; a listing
  // of this directory made before (a search for one name in it) is added to.
  std::lock_guard lock(mutex_);
  size_t kept = 0;
  for (Listing& listing : listings_) {
    if (!begins_path(directory, deep_directory_, listing.directory_length) ||
        !begins_path(host_directory, deep_host_, listing.host_length)) {
      continue;
    }
    if (kept < static_cast<size_t>(&listing - listings_.data())) listings_[kept] = std::move(listing);
    ++kept;
  }
  listings_.resize(kept);
  deep_directory_ = directory;
  deep_host_ = host_directory;
  Listing* own = nullptr;
  for (Listing& listing : listings_) {
    if (listing.directory_length == directory.size()) own = &listing;
  }
  if (own == nullptr) {
    listings_.push_back(Listing{directory.size(), host_directory.size(), {}});
    own = &listings_.back();
  }
  own->host_length = host_directory.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    bool twin = (i > 0 && entries[i - 1].name == entries[i].name) ||
                (i + 1 < entries.size() && entries[i + 1].name == entries[i].name);
    if (twin) continue;
    own->names[entries[i].name] = KnownName{entries[i].host_path, entries[i].attribute};
    note_key(directory.size() + entries[i].name.size());
  }
}

namespace {

// The directory of the file last looked up stays open, so that the stat
// and the open of each file the walk meets look up one name in it instead
// of walking every directory of the path again; it is closed when a file of
// another directory is looked up, or when its thread ends. Each thread has
// its own: a worker never loses the directory it is opening a file in.
struct OpenDirectory {
  int fd = -1;
  std::string host;
  ~OpenDirectory() {
    if (fd >= 0) ::close(fd);
  }
};
thread_local OpenDirectory open_directory;

}  // namespace

HostPlace HostNames::place_of(const std::string& host) {
  size_t slash = host.rfind('/');
  if (slash == std::string::npos || slash == 0) return {AT_FDCWD, host.c_str()};
  OpenDirectory& directory = open_directory;
  if (directory.fd < 0 || host.compare(0, slash, directory.host) != 0 || directory.host.size() != slash) {
    if (directory.fd >= 0) ::close(directory.fd);
    directory.host.assign(host, 0, slash);
    directory.fd = ::open(directory.host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (directory.fd < 0) return {AT_FDCWD, host.c_str()};
  return {directory.fd, host.c_str() + slash + 1};
}

HostNames& host_names() {
  static HostNames names;
  return names;
}

}  // namespace kavro::platform
