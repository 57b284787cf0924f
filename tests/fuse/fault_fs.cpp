// A file system for the tests that fails on purpose: it shows a backing
// folder as it is, but for the faults named on its command line, which fail
// with EIO every time they are met:
//
//   fault_fs BACKING MOUNTPOINT [stat:PATH] [list:PATH] [open:PATH] [read:PATH:OFFSET]...
//
// stat: the attributes of PATH; list: the listing of the folder PATH; open:
// opening PATH; read: a read of PATH that covers OFFSET (a read that begins
// before it delivers the bytes before it, as a disk does). PATH is relative
// to the mount point, starting with "/". Runs in the foreground, single
// threaded, until it is unmounted.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Fault {
  std::string kind;
  std::string path;
  uint64_t offset = 0;
};

std::string backing;
std::vector<Fault> faults;

bool faulty(const char* kind, const char* path) {
  for (const Fault& fault : faults) {
    if (fault.kind == kind && fault.path == path) return true;
  }
  return false;
}

std::string real(const char* path) { return backing + path; }

int fs_getattr(const char* path, struct stat* st, struct fuse_file_info*) {
  if (faulty("stat", path)) return -EIO;
  return lstat(real(path).c_str(), st) == 0 ? 0 : -errno;
}

int fs_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
               enum fuse_readdir_flags) {
  if (faulty("list", path)) return -EIO;
  DIR* dir = opendir(real(path).c_str());
  if (dir == nullptr) return -errno;
  while (struct dirent* entry = readdir(dir)) {
    // The kind of each entry goes with its name, as a disk's directory
    // tells it; its other attributes are asked for on their own.
    struct stat kind = {};
    kind.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    fill(buffer, entry->d_name, &kind, 0, static_cast<enum fuse_fill_dir_flags>(0));
  }
  closedir(dir);
  return 0;
}

int fs_open(const char* path, struct fuse_file_info* info) {
  if (faulty("open", path)) return -EIO;
  int fd = open(real(path).c_str(), info->flags & ~(O_CREAT | O_TRUNC));
  if (fd < 0) return -errno;
  info->fh = static_cast<uint64_t>(fd);
  info->direct_io = 1;  // every read reaches this file system, none is cached
  return 0;
}

int fs_read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* info) {
  uint64_t start = static_cast<uint64_t>(offset);
  for (const Fault& fault : faults) {
    if (fault.kind != "read" || fault.path != path) continue;
    if (fault.offset == start) return -EIO;
    if (fault.offset > start && fault.offset < start + size) size = static_cast<size_t>(fault.offset - start);
  }
  ssize_t got = pread(static_cast<int>(info->fh), buffer, size, offset);
  return got < 0 ? -errno : static_cast<int>(got);
}

int fs_release(const char*, struct fuse_file_info* info) {
  close(static_cast<int>(info->fh));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  backing = argv[1];
  for (int i = 3; i < argc; ++i) {
    std::string text = argv[i];
    size_t colon = text.find(':');
    if (colon == std::string::npos) return 2;
    Fault fault{text.substr(0, colon), text.substr(colon + 1), 0};
    if (fault.kind == "read") {
      size_t last = fault.path.rfind(':');
      if (last == std::string::npos) return 2;
      fault.offset = std::strtoull(fault.path.c_str() + last + 1, nullptr, 10);
      fault.path.resize(last);
    }
    faults.push_back(fault);
  }
  struct fuse_operations operations = {};
  operations.getattr = fs_getattr;
  operations.readdir = fs_readdir;
  operations.open = fs_open;
  operations.read = fs_read;
  operations.release = fs_release;
  // Attributes and names are asked every time, so that a fault is met
  // however often the program looks.
  char* fuse_argv[] = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-s"), const_cast<char*>("-o"),
                       const_cast<char*>("attr_timeout=0,entry_timeout=0,negative_timeout=0"),
                       argv[2], nullptr};
  return fuse_main(6, fuse_argv, &operations, nullptr);
}
