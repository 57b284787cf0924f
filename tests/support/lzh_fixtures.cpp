#include "support/lzh_fixtures.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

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
    for (const auto& entry : std::filesystem::directory_iterator(root + folder, error)) {
      std::string path = entry.path().string();
      if (path.size() > 5 && path.substr(path.size() - 5) == ".ORIG") continue;  // a decoded member
      paths.push_back(path);
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

CommandResult run_command(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool have_lhasa() {
  static const bool found = run_command("command -v lhasa >/dev/null 2>&1").status == 0;
  return found;
}

// `lhasa v` writes fixed columns between two rules of dashes.
bool lhasa_list(const std::string& archive, std::vector<ListedMember>& members) {
  members.clear();
  static std::map<std::string, CommandResult> listings;  // several tests ask for the same archives
  auto found = listings.find(archive);
  if (found == listings.end())
    found = listings.emplace(archive, run_command("lhasa v " + shell_quote(archive) + " 2>/dev/null")).first;
  const CommandResult& listing = found->second;
  if (listing.status != 0) return false;
  std::istringstream lines(listing.output);
  std::string line;
  int rules = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("----------", 0) == 0) {
      if (++rules == 2) return true;
      continue;
    }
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
