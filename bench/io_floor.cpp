// The I/O floor of a catalogue run: walks a tree, opens every regular file,
// reads its first 4 KiB and closes it. Nothing is parsed; this is the least
// that any cataloguer of the tree has to ask of the system.
//
// With THREADS above 1 it is the parallel floor: the walk lists the files
// and that many threads open, read and close them, each taking the next
// file not yet taken, as a cataloguer with that many workers at best could.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kHeadBytes = 4096;

bool read_head(const char* path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  char head[kHeadBytes];
  bool read_well = read(fd, head, sizeof head) >= 0;
  close(fd);
  return read_well;
}

// Walks `dir`; each regular file is read at once (serial) or listed.
void walk(const std::string& dir, std::vector<std::string>* listed, unsigned long& files_read) {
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
      walk(path, listed, files_read);
    } else if (type == DT_REG) {
      if (listed != nullptr) {
        listed->push_back(std::move(path));
      } else if (read_head(path.c_str())) {
        ++files_read;
      }
    }
  }
  closedir(d);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: io_floor DIRECTORY [THREADS]\n");
    return 1;
  }
  const int threads = argc == 3 ? std::atoi(argv[2]) : 1;
  if (threads < 1) {
    std::fprintf(stderr, "io_floor: THREADS must be at least 1\n");
    return 1;
  }
  unsigned long files_read = 0;
  if (threads == 1) {
    walk(argv[1], nullptr, files_read);
  } else {
    std::vector<std::string> files;
    walk(argv[1], &files, files_read);
    std::atomic<size_t> next{0};
    std::atomic<unsigned long> done{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        unsigned long mine = 0;
        for (size_t i; (i = next.fetch_add(1)) < files.size();) mine += read_head(files[i].c_str());
        done += mine;
      });
    }
    for (std::thread& thread : pool) thread.join();
    files_read = done;
  }
  std::fprintf(stderr, "%lu files\n", files_read);
  return 0;
}
