// The folders of src/ include each other one way only. The README's layout
// table says which folder may include which; this test reads that table and
// every #include under src/, and fails on an edge the table does not allow,
// on a folder the table does not know, and on a table that allows a cycle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = fs::path(KAVRO_SOURCE_DIR);

using Graph = std::map<std::string, std::set<std::string>>;

struct LayoutTable {
  Graph allowed;
  std::vector<std::string> malformed;  // lines that look like a row but are not one
};

// The rows "| `folder/` | what it holds | `a`, `b` |" of the table in the
// README's "## Layout" section; "—" in the last column allows nothing. A
// line of that section that begins like a row but has another form is kept
// aside, so that a row is never dropped without a word.
LayoutTable layout_table() {
  std::ifstream readme(kSourceDir / "README.md");
  LayoutTable table;
  const std::regex row(R"(^\| `([a-z_]+)/` \|[^|]*\| *(—|`[a-z_]+`(, `[a-z_]+`)*) *\|\s*$)");
  const std::regex folder("`([a-z_]+)`");
  std::string line;
  bool in_layout = false;
  while (std::getline(readme, line)) {
    if (line.rfind("## ", 0) == 0) in_layout = line == "## Layout";
    if (!in_layout || line.rfind("| `", 0) != 0) continue;
    std::smatch match;
    if (!std::regex_match(line, match, row) || table.allowed.count(match[1]) != 0) {
      table.malformed.push_back(line);
      continue;
    }
    std::set<std::string>& targets = table.allowed[match[1]];
    const std::string allowed = match[2];
    for (std::sregex_iterator it(allowed.begin(), allowed.end(), folder), end; it != end; ++it) {
      targets.insert((*it)[1]);
    }
  }
  return table;
}

// Every cross-folder edge of src/, with one file that makes it.
std::map<std::pair<std::string, std::string>, std::string> include_edges() {
  std::map<std::pair<std::string, std::string>, std::string> edges;
  const std::regex include(R"(^\s*#\s*include\s+"([a-z_]+)/)");
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kSourceDir / "src")) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), kSourceDir / "src");
    const std::string from = relative.begin()->string();
    std::ifstream file(entry.path());
    std::string line;
    while (std::getline(file, line)) {
      std::smatch match;
      if (!std::regex_search(line, match, include)) continue;
      if (match[1] != from) edges.emplace(std::make_pair(from, match[1]), relative.string());
    }
  }
  return edges;
}

std::set<std::string> source_folders() {
  std::set<std::string> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(kSourceDir / "src")) {
    if (entry.is_directory()) folders.insert(entry.path().filename().string());
  }
  return folders;
}

TEST(IncludeGraph, TheLayoutTableHasOnlyWellFormedRows) {
  const LayoutTable table = layout_table();
  ASSERT_FALSE(table.allowed.empty()) << "no layout table found in README.md";
  for (const std::string& line : table.malformed) {
    ADD_FAILURE() << "not a row of the form | `folder/` | what it holds | `a`, `b` | (or a repeated folder): "
                  << line;
  }
}

TEST(IncludeGraph, EveryIncludeIsAnEdgeTheLayoutTableAllows) {
  const Graph allowed = layout_table().allowed;
  ASSERT_FALSE(allowed.empty()) << "no layout table found in README.md";
  const auto edges = include_edges();
  ASSERT_FALSE(edges.empty()) << "no include between folders found under src/";
  for (const auto& [edge, file] : edges) {
    const auto& [from, to] = edge;
    auto row = allowed.find(from);
    ASSERT_NE(row, allowed.end()) << "src/" << from << "/ has no row in the README's layout table";
    EXPECT_TRUE(row->second.count(to) == 1)
        << file << " includes " << to << "/, which the layout table does not allow for " << from << "/";
  }
}

TEST(IncludeGraph, TheTableAndTheFoldersOfSrcAgree) {
  const Graph allowed = layout_table().allowed;
  const std::set<std::string> folders = source_folders();
  for (const std::string& folder : folders) {
    EXPECT_EQ(allowed.count(folder), 1u) << "src/" << folder << "/ has no row in the README's layout table";
  }
  for (const auto& [folder, targets] : allowed) {
    EXPECT_EQ(folders.count(folder), 1u) << "the layout table has a row for src/" << folder
                                          << "/, which does not exist";
    for (const std::string& target : targets) {
      EXPECT_EQ(allowed.count(target), 1u) << "the row of " << folder << "/ allows " << target
                                            << "/, which has no row";
    }
  }
}

TEST(IncludeGraph, TheLayoutTableAllowsNoCycle) {
  const Graph allowed = layout_table().allowed;
  // Depth-first search with the folders on the current path marked.
  std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
  std::function<bool(const std::string&, std::string&)> has_cycle = [&](const std::string& folder,
                                                                          std::string& path) {
    state[folder] = 1;
    auto row = allowed.find(folder);
    if (row != allowed.end()) {
      for (const std::string& next : row->second) {
        if (state[next] == 1) {
          path = folder + " -> " + next;
          return true;
        }
        if (state[next] == 0 && has_cycle(next, path)) {
          path = folder + " -> " + path;
          return true;
        }
      }
    }
    state[folder] = 2;
    return false;
  };
  // The first cycle found is reported; the marks it leaves would make a
  // search from another folder report part of it again.
  for (const auto& [folder, targets] : allowed) {
    std::string path;
    if (state[folder] == 0 && has_cycle(folder, path)) {
      FAIL() << "the layout table allows a cycle: " << path;
    }
  }
}

}  // namespace
