/*
 * Keeps a tree of named nodes in memory and answers searches, reads, appends and console calls
 * from it. A path is made absolute and upper case by full_path; find then walks it from the root,
 * while make_parents also creates the directories that are absent. Operations that a test can
 * break go through meet_faults, which puts the error to the critical-error hook and turns the
 * answer into passed, ignored or failed. Opened files and outputs call back into the volume for
 * this, so it must outlive them.
 */
#include "support/fake_volume.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/dos_name.h"

namespace kavro::test {

using platform::DirEntry;
using platform::ErrorAction;
using platform::SearchRecord;

// A directory or a file, told apart by the attribute bit alone. Children are owned by their
// directory and stay in the order they were added, which is the order searches return; parent is a
// plain back pointer, null only for the root.
struct FakeVolume::Node {
  std::string name;
  uint8_t attribute = platform::kAttrDirectory;
  std::string contents;
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;

  bool is_directory() const { return (attribute & platform::kAttrDirectory) != 0; }
  Node* child(const std::string& child_name) const {
    for (const auto& c : children) {
      if (platform::dos_equal(c->name, child_name)) return c.get();
    }
    return nullptr;
  }
};

namespace {

// Empty parts are dropped, so "//A/B/" gives A and B. Each pass moves start beyond the next slash,
// or beyond the end of the path, which ends the loop.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// Without a dot the whole name is the base: "README" passes with 6 and 0, "MUSIC.DAT" with 5 and
// 3. "A.B.C" fails on its second dot, and "." and ".." fail because their base is empty.
void check_8_3(const std::string& name) {
  size_t dot = name.find('.');
  size_t base = dot == std::string::npos ? name.size() : dot;
  size_t extension = dot == std::string::npos ? 0 : name.size() - dot - 1;
  bool one_dot = dot == std::string::npos || name.find('.', dot + 1) == std::string::npos;
  if (name.empty() || base == 0 || base > 8 || extension > 3 || !one_dot) {
    throw std::invalid_argument("not an 8.3 name: " + name);
  }
}

class FakeFile : public platform::File {
 public:
  // The file holds its own copy of the contents as they were at the open, so later appends do not
  // show in it.
  FakeFile(FakeVolume& volume, std::string path, std::string bytes)
      : volume_(volume), path_(std::move(path)), bytes_(std::move(bytes)) {}

  size_t read(uint8_t* buffer, size_t n) override {
    // As on the host, a read that was ignored or failed leaves the file
    // reading as ended until it is positioned again.
    if (given_up_) return 0;
    // The length is cut before the faults are met, so bytes ahead of a bad one are still
    // delivered. With a fault at 100, a read of 64 at 64 returns 36 bytes, and the next read, at
    // 100, meets the fault.
    n = static_cast<size_t>(volume_.readable_before_fault(path_, position_, n));
    if (volume_.meet_faults(FakeOperation::kRead, path_, position_, n) !=
        FakeVolume::FaultResult::kPassed) {
      given_up_ = true;
      failed_ = true;
      return 0;
    }
    // seek takes any offset, so a position past the end must count as nothing left instead of
    // wrapping around.
    size_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    if (n > left) n = left;
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }
  // Reading can go on after a seek, but failed_ stays set: failed() speaks of the whole time since
  // the open.
  bool seek(uint64_t offset) override {
    position_ = static_cast<size_t>(offset);
    given_up_ = false;
    return true;
  }
  uint64_t size() override { return bytes_.size(); }
  bool failed(std::string& reason) const override {
    if (failed_) reason = "Input/output error";
    return failed_;
  }

 private:
  FakeVolume& volume_;
  std::string path_;
  std::string bytes_;
  size_t position_ = 0;
  bool given_up_ = false;
  bool failed_ = false;  // a read was ignored or failed since the open
};

// Appends to a string: a standard stream or a file of the volume.
class FakeOutput : public platform::OutputFile {
 public:
  // fails points at a flag that is looked up on each call, so a test can change it while the
  // output is open; null means there is no such flag.
  FakeOutput(FakeVolume& volume, std::string* target, std::string path, const bool* fails,
             std::string* mirror = nullptr)
      : volume_(volume), target_(target), path_(std::move(path)), fails_(fails), mirror_(mirror) {}
  bool write(const char* data, size_t n, std::string& reason) override {
    if (fails_ != nullptr && *fails_) {
      reason = "Broken pipe";
      return false;
    }
    // An ignored fault falls through to the true below: the caller is told that the write
    // succeeded, but the bytes are dropped.
    FakeVolume::FaultResult fault = volume_.meet_faults(FakeOperation::kWrite, path_);
    if (fault == FakeVolume::FaultResult::kFailed) {
      reason = "Write fault";
      return false;
    }
    if (fault == FakeVolume::FaultResult::kPassed) {
      target_->append(data, n);
      if (mirror_ != nullptr) mirror_->append(data, n);
    }
    return true;
  }
  bool close(std::string& reason) override {
    if (fails_ != nullptr && *fails_) {
      reason = "Broken pipe";
      return false;
    }
    return true;
  }

 private:
  FakeVolume& volume_;
  // For a file this points into its node, so the node must not be removed while the output is
  // open.
  std::string* target_;  // bytes written so far
  std::string path_;
  const bool* fails_;
  std::string* mirror_;  // also written there (the screen), or null
};

}  // namespace

FakeVolume::FakeVolume() : root_(std::make_unique<Node>()) {
  // Only standard error is mirrored to screen, and only standard output can break by flag.
  output_ = std::make_unique<FakeOutput>(*this, &out, "<stdout>", &standard_output_fails);
  error_ = std::make_unique<FakeOutput>(*this, &err, "<stderr>", nullptr, &screen);
}

// Defined here because destroying root_ needs the complete Node, which the header only declares.
FakeVolume::~FakeVolume() = default;

// With MUSIC as the current directory, "songs/a.dat" becomes "/MUSIC/SONGS/A.DAT", and an empty
// path becomes "/MUSIC". Parts "." and ".." are kept as they are; find resolves them.
std::string FakeVolume::full_path(const std::string& path) const {
  std::string full = !path.empty() && path[0] == '/' ? path : "/" + current_directory_ + "/" + path;
  std::string normal;
  for (const std::string& part : components(full)) normal += "/" + platform::dos_upper(part);
  return normal.empty() ? "/" : normal;
}

FakeVolume::Node* FakeVolume::find(const std::string& path) const {
  Node* node = root_.get();
  for (const std::string& part : components(full_path(path))) {
    if (part == ".") continue;
    if (part == "..") {
      // Going up from the root stays at the root.
      if (node->parent != nullptr) node = node->parent;
      continue;
    }
    if (!node->is_directory()) return nullptr;
    node = node->child(part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

// Returns the directory that is to hold the last part and puts that part in name, without creating
// it. Dot parts are not resolved as in find: no child has such a name, so check_8_3 throws on
// them.
FakeVolume::Node* FakeVolume::make_parents(const std::string& path, std::string& name) {
  std::vector<std::string> parts = components(full_path(path));
  if (parts.empty()) throw std::invalid_argument("no name in " + path);
  name = parts.back();
  parts.pop_back();
  Node* node = root_.get();
  for (const std::string& part : parts) {
    Node* next = node->child(part);
    if (next == nullptr) {
      check_8_3(part);
      auto made = std::make_unique<Node>();
      made->name = part;
      made->parent = node;
      // The pointer is taken before the move; it stays valid because the node lives on the heap
      // and only its owner changes.
      next = made.get();
      node->children.push_back(std::move(made));
    }
    node = next;
  }
  check_8_3(name);
  return node;
}

void FakeVolume::add_directory(const std::string& path, uint8_t attribute) {
  std::string name;
  Node* parent = make_parents(path, name);
  Node* existing = parent->child(name);
  // An entry already there gets the new attribute and keeps its children.
  if (existing != nullptr) {
    existing->attribute = attribute;
    return;
  }
  auto node = std::make_unique<Node>();
  node->name = name;
  node->attribute = attribute;
  node->parent = parent;
  parent->children.push_back(std::move(node));
}

void FakeVolume::add_file(const std::string& path, const std::string& contents, uint8_t attribute) {
  std::string name;
  Node* parent = make_parents(path, name);
  Node* node = parent->child(name);
  if (node == nullptr) {
    auto made = std::make_unique<Node>();
    made->name = name;
    made->parent = parent;
    node = made.get();
    parent->children.push_back(std::move(made));
  }
  // An existing file is overwritten in place, so it keeps its position in the search order.
  node->attribute = attribute;
  node->contents = contents;
}

void FakeVolume::remove(const std::string& path) {
  Node* node = find(path);
  // A missing path is passed over, and so is the root, which has no parent to be erased from.
  if (node == nullptr || node->parent == nullptr) return;
  auto& siblings = node->parent->children;
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (it->get() == node) {
      // Erasing frees the node with everything below it and invalidates the iterator, hence the
      // return straight after.
      siblings.erase(it);
      return;
    }
  }
}

std::string FakeVolume::contents(const std::string& path) const {
  Node* node = find(path);
  return node != nullptr && !node->is_directory() ? node->contents : std::string();
}

// Both paths go through full_path, so "songs" and "/SONGS" match from the root. Names such as
// "<stdout>" are no paths and are compared as they stand, and "." parts are compared unresolved.
bool FakeVolume::fault_pending(const FakeFault& fault, FakeOperation operation, const std::string& path) const {
  if (fault.operation != operation || fault.times <= 0) return false;
  if (fault.path.empty()) return true;
  std::string full = path.empty() || path[0] == '<' ? path : full_path(path);
  return (fault.path[0] == '<' ? fault.path : full_path(fault.path)) == full;
}

uint64_t FakeVolume::readable_before_fault(const std::string& path, uint64_t offset, uint64_t length) const {
  for (const FakeFault& fault : faults_) {
    // Each hit shortens the length for the faults after it, so the nearest bad byte wins whatever
    // their order: with faults at 50 and 30, a read of 100 from 0 shrinks to 50, then 30.
    if (fault_pending(fault, FakeOperation::kRead, path) && fault.offset > offset && fault.offset < offset + length) {
      length = fault.offset - offset;
    }
  }
  return length;
}

// Each pass spends one count of the first matching fault and asks the hook. With times = 2 and
// Retry as the answer, the hook is asked twice and the third pass finds nothing. Any other answer
// ends the attempt at once, and the remaining counts wait for the next one.
FakeVolume::FaultResult FakeVolume::meet_faults(FakeOperation operation, const std::string& path,
                                                uint64_t offset, uint64_t length) {
  for (;;) {
    FakeFault* hit = nullptr;
    for (FakeFault& fault : faults_) {
      if (!fault_pending(fault, operation, path)) continue;
      // A read meets only a fault inside its range, so a read of no bytes meets none.
      if (operation == FakeOperation::kRead &&
          (fault.offset < offset || fault.offset >= offset + length)) {
        continue;
      }
      hit = &fault;
      break;
    }
    if (hit == nullptr) return FaultResult::kPassed;
    --hit->times;
    ErrorAction action = report_device_error(hit->error_code, hit->device_status);
    if (action == ErrorAction::kRetry) continue;
    return action == ErrorAction::kIgnore ? FaultResult::kIgnored : FaultResult::kFailed;
  }
}

// Collects all matches at once and lets find_next hand them out, so changes to the tree during a
// search are not seen by it.
bool FakeVolume::find_first(const std::string& pattern, uint8_t attribute_mask, SearchRecord& record) {
  record = SearchRecord{};
  size_t slash = pattern.rfind('/');
  // The slash stays with the directory: "/X" must give "/", since an empty directory stands for
  // the current one.
  std::string directory = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  std::string name_pattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  FakeOperation operation =
      attribute_mask == platform::kAttrVolumeLabel ? FakeOperation::kLabel : FakeOperation::kSearch;
  FaultResult fault = meet_faults(operation, directory.empty() ? "." : directory);
  if (fault != FaultResult::kPassed) {
    // An ignored fault leaves the record without an error, so the search looks as if it found
    // nothing.
    if (fault == FaultResult::kFailed) {
      record.error = EIO;
      record.reason = "Input/output error";
    }
    return false;
  }
  // One volume, one label, whatever directory the search names.
  if (attribute_mask == platform::kAttrVolumeLabel) {
    if (label_.empty()) return false;
    record.entries.push_back(DirEntry{label_, "", platform::kAttrVolumeLabel, 0, {}});
    return find_next(record);
  }
  Node* node = find(directory.empty() ? "." : directory);
  if (node == nullptr || !node->is_directory()) {
    record.error = ENOENT;
    record.reason = "No such file or directory";
    return false;
  }
  // DOS returns hidden, system and directory entries only when the mask asks.
  constexpr uint8_t kSpecial = platform::kAttrHidden | platform::kAttrSystem | platform::kAttrDirectory;
  // A subdirectory begins with its "." and ".." entries.
  if (node != root_.get() && (attribute_mask & platform::kAttrDirectory) != 0) {
    for (const char* dots : {".", ".."}) {
      if (platform::dos_match(name_pattern, dots)) {
        record.entries.push_back(DirEntry{dots, "", platform::kAttrDirectory, 0, {}});
      }
    }
  }
  for (const auto& child : node->children) {
    // Drops a child that has a special bit the mask lacks: a hidden file is passed over when only
    // directories are asked for. Plain files have none of these bits and are listed under any mask
    // but that of the label.
    if ((child->attribute & kSpecial & ~attribute_mask) != 0) continue;
    if (!platform::dos_match(name_pattern, child->name)) continue;
    uint32_t size = child->is_directory() ? 0 : static_cast<uint32_t>(child->contents.size());
    DirEntry entry{child->name, full_path(directory + child->name), child->attribute, size, {}};
    // Ignored or failed, the entry is still listed, with a plain attribute and no size. The mask
    // was tested against the true attribute above.
    if (meet_faults(FakeOperation::kStat, entry.host_path) != FaultResult::kPassed) {
      entry.attribute = child->is_directory() ? platform::kAttrDirectory : platform::kAttrArchive;
      entry.size = 0;
      entry.reason = "Input/output error";
    }
    record.entries.push_back(std::move(entry));
  }
  return find_next(record);
}

bool FakeVolume::find_next(SearchRecord& record) {
  // At the end found keeps the last entry, so callers must go by the result.
  if (record.next >= record.entries.size()) return false;
  record.found = record.entries[record.next++];
  return true;
}

bool FakeVolume::current_directory(int, std::string& directory) {
  // With no path to compare, only a fault whose own path is empty can match.
  if (meet_faults(FakeOperation::kCurrentDirectory, "") != FaultResult::kPassed) return false;
  if (!current_directory_known_) return false;
  directory = current_directory_;
  return true;
}

std::unique_ptr<platform::File> FakeVolume::open_read(const std::string& path, std::string& reason) {
  // An ignored fault fails the open as well, for there would be no file to return.
  if (meet_faults(FakeOperation::kOpen, path) != FaultResult::kPassed) {
    reason = "Input/output error";
    return nullptr;
  }
  Node* node = find(path);
  if (node == nullptr) {
    reason = "No such file or directory";
    return nullptr;
  }
  if (node->is_directory()) {
    reason = "Is a directory";
    return nullptr;
  }
  return std::make_unique<FakeFile>(*this, full_path(path), node->contents);
}

std::unique_ptr<platform::OutputFile> FakeVolume::open_append(const std::string& path, std::string& reason) {
  // Counts attempts, including those that fail below.
  ++append_opens;
  if (meet_faults(FakeOperation::kAppend, path) != FaultResult::kPassed) {
    reason = "Input/output error";
    return nullptr;
  }
  Node* node = find(path);
  if (node == nullptr) {
    std::string name;
    Node* parent = nullptr;
    try {
      // Absent parent directories are made on the way. A name that is not 8.3 throws, which is
      // turned into a reason here because callers expect null.
      parent = make_parents(path, name);
    } catch (const std::invalid_argument&) {
      reason = "No such file or directory";
      return nullptr;
    }
    auto made = std::make_unique<Node>();
    made->name = name;
    made->attribute = platform::kAttrArchive;
    made->parent = parent;
    node = made.get();
    parent->children.push_back(std::move(made));
  }
  if (node->is_directory()) {
    reason = "Is a directory";
    return nullptr;
  }
  // Writes go straight to the end of the node's contents, so contents() shows them before the file
  // is closed.
  return std::make_unique<FakeOutput>(*this, &node->contents, full_path(path), nullptr);
}

platform::OutputFile& FakeVolume::standard_output() { return *output_; }
platform::OutputFile& FakeVolume::standard_error() { return *error_; }

void FakeVolume::set_attribute(uint8_t attribute) {
  char marker[16];
  // Attribute 7 is written as "<attr 07>". It goes to console_output only, as screen holds just
  // the text.
  std::snprintf(marker, sizeof marker, "<attr %02X>", attribute);
  console_output += marker;
}

int FakeVolume::read_key() {
  // With no key left the answer is -1 at once, so a test never hangs waiting for input.
  if (keys.empty()) return -1;
  int key = keys.front();
  keys.pop_front();
  return key;
}

// The exception unwinds the stack up to the test, so destructors on the way run.
void FakeVolume::exit_process(int status) { throw ProcessExit{status}; }

}  // namespace kavro::test
