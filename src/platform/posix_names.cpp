#include "platform/posix_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sjis.h"

namespace kavro::platform {

namespace {

// The host name in host_directory that `name` stands for: the name itself
// when it exists, else the first host name (in byte order) whose presented
// form is that of the name (equal without regard to case, a UTF-8 name
// found by its Shift_JIS form), else the name unchanged.
std::string match_component(const std::string& host_directory, const std::string& name) {
  if (name.empty() || name == "." || name == "..") return name;
  struct stat st;
  std::string exact = join(host_directory, name);
  if (lstat(exact.c_str(), &st) == 0 || errno != ENOENT) return name;
  DIR* dir = opendir(host_directory.empty() ? "." : host_directory.c_str());
  if (dir == nullptr) return name;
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
  return found ? best : name;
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

void HostNames::remember(const std::string& presented, const std::string& host) {
  if (known_.size() >= kKnownPathLimit) known_.clear();
  known_[presented] = KnownPath{host, 0};
}

std::string HostNames::resolve(const std::string& path) {
  std::string core = strip_separators(path);
  std::string trail = path.substr(core.size());
  if (core.empty() || core == "/") return path;
  auto pin = pinned_.find(core);
  if (pin != pinned_.end()) return pin->second + trail;
  auto hit = known_.find(core);
  if (hit != known_.end()) return hit->second.host + trail;
  size_t slash = core.rfind('/');
  std::string parent;
  std::string name = core;
  if (slash != std::string::npos) {
    parent = resolve(core.substr(0, slash + 1));
    name = core.substr(slash + 1);
  }
  std::string host = join(parent, match_component(parent, name));
  remember(core, host);
  return host + trail;
}

void HostNames::pin(const std::string& directory) {
  std::string host = resolve(directory);
  pinned_[strip_separators(dos_upper_name(directory))] = strip_separators(host);
}

const KnownPath* HostNames::known(const std::string& path) const {
  auto found = known_.find(path);
  return found == known_.end() ? nullptr : &found->second;
}

void HostNames::remember_listing(const std::string& directory, const std::vector<DirEntry>& entries) {
  // The limit is applied once, before the listing's names go in: letting
  // them go one by one as they passed it would forget the first names of a
  // large directory, and each lookup of one would list the directory again.
  if (known_.size() + entries.size() > kKnownPathLimit) known_.clear();
  for (size_t i = 0; i < entries.size(); ++i) {
    bool twin = (i > 0 && entries[i - 1].name == entries[i].name) ||
                (i + 1 < entries.size() && entries[i + 1].name == entries[i].name);
    if (!twin) known_[directory + entries[i].name] = KnownPath{entries[i].host_path, entries[i].attribute};
  }
}

HostPlace HostNames::place_of(const std::string& host) {
  size_t slash = host.rfind('/');
  if (slash == std::string::npos || slash == 0) return {AT_FDCWD, host.c_str()};
  if (directory_fd_ < 0 || host.compare(0, slash, directory_host_) != 0 || directory_host_.size() != slash) {
    if (directory_fd_ >= 0) ::close(directory_fd_);
    directory_host_.assign(host, 0, slash);
    directory_fd_ = ::open(directory_host_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (directory_fd_ < 0) return {AT_FDCWD, host.c_str()};
  return {directory_fd_, host.c_str() + slash + 1};
}

HostNames& host_names() {
  static HostNames names;
  return names;
}

}  // namespace kavro::platform
