#include "platform/posix_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dos_name.h"
#include "platform/posix_device_error.h"
#include "platform/posix_names.h"
#include "platform/sjis.h"
#include "platform/volume_label.h"

namespace kavro::platform {

namespace {

uint32_t entry_size(const struct stat& st) {
  return st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(st.st_size);
}

bool in_group(gid_t group) {
  static const std::vector<gid_t> groups = [] {
    std::vector<gid_t> all{getegid()};
    int n = getgroups(0, nullptr);
    if (n > 0) {
      size_t first = all.size();
      all.resize(first + static_cast<size_t>(n));
      n = getgroups(n, all.data() + first);
      all.resize(first + static_cast<size_t>(n > 0 ? n : 0));
    }
    return all;
  }();
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Whether the user may write the file, told from its mode bits as the
// system would for them (an ACL is not consulted): one system call less
// for every file of every listing.
bool may_write(const struct stat& st) {
  static const uid_t user = geteuid();
  if (user == 0) return true;
  if (st.st_uid == user) return (st.st_mode & S_IWUSR) != 0;
  if (in_group(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

// DOS returns a hidden or system entry, or a directory, only when the
// attribute mask asks for it.
bool wanted(uint8_t attribute, uint8_t attribute_mask) {
  constexpr uint8_t kSpecial = kAttrHidden | kAttrSystem | kAttrDirectory;
  return (attribute & kSpecial & ~attribute_mask) == 0;
}

// An entry of a listing whose attributes cannot be read (the failure
// ignored or not) is returned with the reason, as the directory entry
// (d_type) tells its kind; one that is gone since the listing, and a link
// that leads nowhere or round in a circle, are no files and are not.
void add_unreadable_entry(unsigned char d_type, int error, std::string presented, std::string host_path,
                          uint8_t attribute_mask, SearchRecord& record) {
  if (error == ENOENT || error == ELOOP) return;
  DirEntry entry;
  entry.attribute = d_type == DT_DIR ? kAttrDirectory : kAttrArchive;
  if (!presented.empty() && presented[0] == '.') entry.attribute |= kAttrHidden;
  if (!wanted(entry.attribute, attribute_mask)) return;
  entry.name = std::move(presented);
  entry.host_path = std::move(host_path);
  entry.reason = system_reason(error);
  record.entries.push_back(std::move(entry));
}

// Only regular files and real directories are returned: links to
// directories, FIFOs, sockets and devices never are, so the walk can
// neither loop nor block. at_name is relative to dir_fd. d_type: the kind
// the listing told (DT_UNKNOWN for an entry looked up by name).
void add_entry(int dir_fd, const char* at_name, unsigned char d_type, std::string presented, std::string host_path,
               uint8_t attribute_mask, SearchRecord& record) {
  struct stat st;
  int error = 0;
  if (attempt([&] { return fstatat(dir_fd, at_name, &st, 0) == 0; }, false, no_device, error) != Outcome::kDone) {
    if (d_type != DT_UNKNOWN) {
      add_unreadable_entry(d_type, error, std::move(presented), std::move(host_path), attribute_mask, record);
    } else {
      record.error = error;
      record.reason = system_reason(error);
    }
    return;
  }
  DirEntry entry;
  if (S_ISDIR(st.st_mode)) {
    struct stat link;
    if (fstatat(dir_fd, at_name, &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(link.st_mode)) return;
    entry.attribute = kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    entry.attribute = kAttrArchive;
    if (!may_write(st)) entry.attribute |= kAttrReadOnly;
    entry.size = entry_size(st);
  } else {
    return;
  }
  // A host name that begins with a dot is a hidden file there, and is
  // presented as one.
  if (!presented.empty() && presented[0] == '.') entry.attribute |= kAttrHidden;
  if (!wanted(entry.attribute, attribute_mask)) return;
  entry.name = std::move(presented);
  entry.host_path = std::move(host_path);
  record.entries.push_back(std::move(entry));
}

// A file the listing has just shown is still there when one stat finds
// it: its attribute byte is the one the listing found.
bool find_listed_file(const std::string& name, const KnownPath& known, SearchRecord& record) {
  if ((known.attribute & kAttrArchive) == 0) return false;
  size_t slash = known.host.rfind('/');
  DirEntry entry;
  entry.host_path = slash == std::string::npos ? known.host : known.host.substr(slash + 1);
  entry.name = present_host_name(entry.host_path);
  struct stat st;
  if (!dos_match(name, entry.name)) return false;
  HostPlace place = host_names().place_of(known.host);
  if (fstatat(place.directory, place.name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
  entry.attribute = known.attribute;
  entry.size = entry_size(st);
  record.entries.push_back(std::move(entry));
  return next_entry(record);
}

}  // namespace

bool next_entry(SearchRecord& record) {
  if (record.next >= record.entries.size()) return false;
  record.found = record.entries[record.next++];
  return true;
}

bool search_directory(const std::string& directory, const std::string& name_pattern, uint8_t attribute_mask,
                      SearchRecord& record) {
  std::string host_directory = host_names().resolve(directory);
  const char* open_name = host_directory.empty() ? "." : host_directory.c_str();
  DIR* dir = nullptr;
  int error = 0;
  Outcome opened = attempt([&] { return (dir = opendir(open_name)) != nullptr; }, false, no_device, error);
  if (opened != Outcome::kDone) {
    // Ignored or failed, the search finds nothing and says why: the
    // directory was not read.
    record.error = error;
    record.reason = system_reason(error);
    return false;
  }
  int dir_fd = dirfd(dir);
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) {
      int error = errno;
      if (error == 0) break;
      ErrorAction action = after_failure(error, false, false);
      if (action == ErrorAction::kRetry) {
        record.entries.clear();
        rewinddir(dir);
        continue;
      }
      // Ignored or failed, the entries read before stay, and the record
      // says that the directory was not read to its end.
      record.error = error;
      record.reason = system_reason(error);
      break;
    }
    const char* host_name = entry->d_name;
    if (std::strcmp(host_name, ".") == 0 || std::strcmp(host_name, "..") == 0) continue;
    std::string presented = present_host_name(host_name);
    if (!dos_match(name_pattern, presented)) continue;
    // A listing entry of unknown kind is taken for a file when it cannot be
    // looked at.
    unsigned char d_type = entry->d_type == DT_UNKNOWN ? static_cast<unsigned char>(DT_REG) : entry->d_type;
    add_entry(dir_fd, host_name, d_type, std::move(presented), host_name, attribute_mask, record);
  }
  closedir(dir);
  std::sort(record.entries.begin(), record.entries.end(), [](const DirEntry& a, const DirEntry& b) {
    return a.name != b.name ? a.name < b.name : a.host_path < b.host_path;
  });
  host_names().remember_listing(directory, host_directory, record.entries);
  return true;
}

bool search_exact(const std::string& directory, const std::string& name, uint8_t attribute_mask,
                  SearchRecord& record) {
  // A name that no listing remembers (its directory's names were let go
  // while the walk was below it) is searched by listing the directory,
  // which remembers all its names again for the files after it; matching
  // it alone without regard to case would read the whole directory for
  // each of them.
  HostNames& names = host_names();
  std::string path = strip_separators(directory + name);
  KnownPath known;
  bool is_known = names.known(path, known);
  if (!is_known && !names.pinned(path)) {
    if (!search_directory(directory, name, attribute_mask, record)) return false;
    return next_entry(record);
  }
  if (is_known && find_listed_file(name, known, record)) return true;
  std::string host = names.resolve(directory + name);
  size_t slash = host.rfind('/');
  std::string host_name = slash == std::string::npos ? host : host.substr(slash + 1);
  std::string presented = present_host_name(host_name);
  if (host_name == "." || host_name == ".." || !dos_match(name, presented)) return false;
  add_entry(AT_FDCWD, host.c_str(), DT_UNKNOWN, std::move(presented), host_name, attribute_mask, record);
  return next_entry(record);
}

bool search_label(const std::string& directory, SearchRecord& record) {
  std::string host_directory = host_names().resolve(directory);
  // The lookup reaches the disk only here: a medium that is not there
  // fails this first, and the hook answers for it.
  const char* reach_name = host_directory.empty() ? "." : host_directory.c_str();
  struct stat st;
  int error = 0;
  if (attempt([&] { return stat(reach_name, &st) == 0; }, false, no_device, error) != Outcome::kDone) return false;
  std::string label;
  if (!host_volume_label(host_directory, label)) return false;
  DirEntry entry;
  entry.name = label_as_entry_name(label);
  entry.attribute = kAttrVolumeLabel;
  record.entries.push_back(entry);
  return next_entry(record);
}

}  // namespace kavro::platform
