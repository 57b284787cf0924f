// The file system of the POSIX host, made to behave like a DOS volume:
// upper-cased names found without regard to case (posix_names), sorted
// searches with DOS wildcards and the label (posix_search), files read
// with the critical-error hook on every disk operation (posix_file).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/posix_device_error.h"
#include "platform/posix_file.h"
#include "platform/posix_names.h"
#include "platform/posix_search.h"

namespace kavro::platform {

namespace {

class PosixFileSystem : public FileSystem {
 public:
  bool find_first(const std::string& pattern, uint8_t attribute_mask, SearchRecord& record) override {
    record = SearchRecord{};
    size_t slash = pattern.rfind('/');
    std::string directory = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
    std::string name_pattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (attribute_mask == kAttrVolumeLabel) return search_label(directory, record);
    if (!name_pattern.empty() && name_pattern.find_first_of("*?") == std::string::npos) {
      return search_exact(directory, name_pattern, attribute_mask, record);
    }
    if (!search_directory(directory, name_pattern, attribute_mask, record)) return false;
    return next_entry(record);
  }

  bool find_next(SearchRecord& record) override { return next_entry(record); }

  int current_drive() override { return 0; }

  bool current_directory(int /*drive*/, std::string& directory) override {
    char* cwd = nullptr;
    int error = 0;
    // An ignored failure leaves nothing to tell, as a failed one.
    if (attempt([&] { return (cwd = getcwd(nullptr, 0)) != nullptr; }, false, no_device, error) !=
        Outcome::kDone) {
      return false;
    }
    directory = cwd[0] == '/' ? cwd + 1 : cwd;
    std::free(cwd);
    return true;
  }

  void remember_directory(const std::string& directory) override { host_names().pin(directory); }
  std::string host_path(const std::string& path) override { return host_names().resolve(path); }

  std::unique_ptr<File> open_read(const std::string& path, std::string& reason) override {
    std::string host = host_names().resolve(path);
    HostPlace place = host_names().place_of(host);
    return open_host_file(host, place.directory, place.name, reason);
  }

  // The search stat'ed a regular file a moment ago: its size stands, unless
  // it was too large for the entry to tell. A directory put in its place
  // since fails at the first read, as it would at the open's stat.
  std::unique_ptr<File> open_found(const std::string& path, const DirEntry& entry, std::string& reason) override {
    if (!entry.reason.empty() || (entry.attribute & kAttrDirectory) != 0 || entry.size == UINT32_MAX)
      return open_read(path, reason);
    std::string host = host_names().resolve(path);
    HostPlace place = host_names().place_of(host);
    const uint64_t size = entry.size;
    return open_host_file(host, place.directory, place.name, reason, &size);
  }
};

}  // namespace

FileSystem& host_file_system() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace kavro::platform
