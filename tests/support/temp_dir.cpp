/*
 * Makes a uniquely named folder, writes and reads files under it, and takes the tree away when the
 * object goes. Names are joined to path_ as relative paths; an absolute one would replace it.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/host_files.h"

namespace kavro::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kavro-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's in pattern, so path_ is taken afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Restore permissions a test took away, so that everything can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The mode is restored before the iterator steps down into the folder, which can then be read.
    // Links are left out because chmod would change their target, perhaps outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path full = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + full.string());
}

void TempDir::make_dir(const std::string& relative) const {
  std::filesystem::create_directories(std::filesystem::path(path_) / relative);
}

std::string TempDir::read(const std::string& relative) const {
  return read_host_text((std::filesystem::path(path_) / relative).string());
}

}  // namespace kavro::test
