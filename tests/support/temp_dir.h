// A temporary folder on the real file system, removed with everything in it.
#pragma once

#include <string>

namespace kavro::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Relative to the folder; parent folders are made.
  void write(const std::string& relative, const std::string& bytes) const;
  void make_dir(const std::string& relative) const;
  std::string read(const std::string& relative) const;

 private:
  std::string path_;
};

}  // namespace kavro::test
