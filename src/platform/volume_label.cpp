/*
 * Finds the label of a directory's file system by matching device numbers against a folder of
 * links, and shapes a label like a DOS entry name. The search returns the decoded link name;
 * shaping it is a separate step for the caller.
 */
#include "platform/volume_label.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

#include "platform/sjis.h"

namespace kavro::platform {

namespace {
constexpr size_t kLabelCharacters = 11;
constexpr size_t kLabelNameCharacters = 8;
}  // namespace

std::string decode_label_link(const char* name) {
  std::string label;
  for (const char* p = name; *p != '\0'; ++p) {
    // The tests stop at the first mismatch, so a name ending inside an escape is not read past its
    // end. A\x20B gives "A B"; an incomplete escape is copied as it stands.
    if (p[0] == '\\' && p[1] == 'x' && std::isxdigit(static_cast<unsigned char>(p[2])) &&
        std::isxdigit(static_cast<unsigned char>(p[3]))) {
      char hex[3] = {p[2], p[3], '\0'};
      label.push_back(static_cast<char>(std::strtol(hex, nullptr, 16)));
      p += 3;
    } else {
      label.push_back(*p);
    }
  }
  return label;
}

std::string label_as_entry_name(std::string label) {
  // Shown like a file name, Shift_JIS where it can be; never cut inside a
  // double-byte character.
  label = present_host_name(label);
  label.resize(sjis_cut_length(label, kLabelCharacters));
  if (label.size() <= kLabelNameCharacters) return label;
  return label.substr(0, kLabelNameCharacters) + "." + label.substr(kLabelNameCharacters);
}

bool host_volume_label(const std::string& host_directory, std::string& label, const char* label_folder) {
  struct stat st;
  if (stat(host_directory.empty() ? "." : host_directory.c_str(), &st) != 0) return false;
  DIR* links = opendir(label_folder);
  if (links == nullptr) return false;
  bool found = false;
  while (struct dirent* link = readdir(links)) {
    if (link->d_name[0] == '.') continue;
    struct stat device;
    if (fstatat(dirfd(links), link->d_name, &device, 0) != 0 || !S_ISBLK(device.st_mode)) continue;
    // fstatat followed the link, so st_rdev is the number of the block device itself; it must
    // equal the device the directory lies on.
    if (device.st_rdev != st.st_dev) continue;
    label = decode_label_link(link->d_name);
    found = !label.empty();
    break;
  }
  closedir(links);
  return found;
}

}  // namespace kavro::platform
