// The I/O floor of a catalogue run: walks a tree, opens every regular file,
// reads its first 4 KiB and closes it. Nothing is parsed; this is the least
// that any cataloguer of the tree has to ask of the system.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t kHeadBytes = 4096;

unsigned long files_read = 0;

void walk(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
    std::string path = dir + "/" + e->d_name;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      walk(path);
    } else if (type == DT_REG) {
      int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0) continue;
      char head[kHeadBytes];
      if (read(fd, head, sizeof head) >= 0) ++files_read;
      close(fd);
    }
  }
  closedir(d);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: io_floor DIRECTORY\n");
    return 1;
  }
  walk(argv[1]);
  std::fprintf(stderr, "%lu files\n", files_read);
  return 0;
}
