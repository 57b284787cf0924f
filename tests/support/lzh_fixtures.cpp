/*
 * Finds the fixture archives on disk and asks lhasa what they hold. Absent folders give empty
 * results instead of exceptions. lhasa_list runs the program once per archive path, keeps its
 * status and output for the rest of the process, and parses the kept text anew on each call.
 */
#include "support/lzh_fixtures.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "support/shell_run.h"

namespace kavro::test {

std::string fixtures_dir() {
  std::error_code error;
  return std::filesystem::is_directory(KAVRO_FIXTURES_DIR, error) ? KAVRO_FIXTURES_DIR : "";
}

std::vector<std::string> fixture_archives() {
  std::vector<std::string> paths;
  std::string root = fixtures_dir();
  if (root.empty()) return paths;
  for (const char* folder : {"/lzh/made", "/lzh/real", "/lzh/synthetic"}) {
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty range, so the other
    // folders still count.
    for (const auto& entry : std::filesystem::directory_iterator(root + folder, error)) {
      std::string path = entry.path().string();
      if (path.size() > 5 && path.substr(path.size() - 5) == ".ORIG") continue;  // a decoded member
      paths.push_back(path);
    }
  }
  // Directory iteration has no fixed order, so sorting keeps test runs alike.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Without a "/", npos + 1 wraps to 0 and the whole text is returned.
std::string base_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool have_lhasa() {
  static const bool found = have_program("lhasa");
  return found;
}

// `lhasa v` writes fixed columns between two rules of dashes.
bool lhasa_list(const std::string& archive, std::vector<ListedMember>& members) {
  members.clear();
  struct Listing {
    int status;
    std::string output;
  };
  static std::map<std::string, Listing> listings;  // several tests ask for the same archives
  auto found = listings.find(archive);
  if (found == listings.end()) {
    Listing listing;
    listing.status = shell_run("lhasa v " + shell_quote(archive) + " 2>/dev/null", listing.output);
    // Failed runs are kept too, so a later call for that archive fails without running lhasa
    // again.
    found = listings.emplace(archive, listing).first;
  }
  if (found->second.status != 0) return false;
  std::istringstream lines(found->second.output);
  std::string line;
  int rules = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("----------", 0) == 0) {
      // Only the second rule proves the listing complete. Output that stops earlier returns false,
      // even though members may already have been filled in.
      if (++rules == 2) return true;
      continue;
    }
    // The name starts at column 70, so a shorter line has none and is passed over.
    if (rules != 1 || line.size() < 71) continue;
    ListedMember m;
    m.packed_size = static_cast<uint32_t>(std::stoul(line.substr(23, 7)));
    m.unpacked_size = static_cast<uint32_t>(std::stoul(line.substr(31, 7)));
    m.method = line.substr(46, 5);
    m.crc = static_cast<uint16_t>(std::stoul(line.substr(52, 4), nullptr, 16));
    m.name = line.substr(70);
    members.push_back(m);
  }
  return false;
}

}  // namespace kavro::test
