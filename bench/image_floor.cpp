// The I/O floor of cataloguing disk images: reads the byte ranges a list
// names ("path offset length" lines; the ranges of one file together), one
// open and one pread per range, and parses nothing. The list says what any
// cataloguer of the images must read: the containers' headers and tables,
// boot sectors, FATs, folders and the heads of the files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: image_floor LIST\n");
    return 2;
  }
  FILE* list = std::fopen(argv[1], "r");
  if (list == nullptr) return 1;
  std::string open_path;
  int fd = -1;
  std::vector<char> buffer;
  unsigned long long total = 0;
  char path[4096];
  unsigned long long offset = 0, length = 0;
  while (std::fscanf(list, "%4095s %llu %llu", path, &offset, &length) == 3) {
    if (open_path != path) {
      if (fd >= 0) close(fd);
      fd = open(path, O_RDONLY);
      open_path = path;
    }
    if (fd < 0) continue;
    if (buffer.size() < length) buffer.resize(length);
    ssize_t got = pread(fd, buffer.data(), length, static_cast<off_t>(offset));
    if (got > 0) total += static_cast<unsigned long long>(got);
  }
  if (fd >= 0) close(fd);
  std::fclose(list);
  std::printf("%llu bytes read\n", total);
  return 0;
}
