// The folders of a FAT volume: a cursor over the 32-byte entries of one
// folder, and the walk that goes through every folder of the volume and
// yields its files as container entries. Each folder cluster is read once:
// a chain or a folder entry that leads back to a cluster already read ends
// there with a note, so no damage can make the walk go round.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "container/container.h"
#include "image/fat.h"

namespace kavro::image {

constexpr uint32_t kDirectoryEntryBytes = 32;
// What start() takes for the root folder: cluster 0 in a folder entry is a
// subfolder pointing back at the root, which is damage.
constexpr uint32_t kRootFolder = 0xFFFFFFFF;

class DirectoryCursor {
 public:
  enum class Read : uint8_t { kEntry, kEnd, kDamaged };
  // `seen` collects the folder clusters read; shared by all the cursors of
  // one walk.
  DirectoryCursor(FatTable& fat, std::unordered_set<uint32_t>& seen) : fat_(fat), seen_(seen) {}
  // Starts at a folder's first cluster, or at the root folder.
  bool start(uint32_t cluster, std::string& reason);
  // The next 32 bytes of the folder (`entry` valid until the next call).
  Read next(const uint8_t*& entry, std::string& reason);

 private:
  static constexpr size_t kChunkBytes = 4096;
  bool enter(uint32_t cluster, std::string& reason);
  bool load(uint64_t offset, uint64_t region_end, std::string& reason);

  FatTable& fat_;
  std::unordered_set<uint32_t>& seen_;
  bool fixed_ = false;     // FAT12/16 root: a fixed run of entries
  uint64_t position_ = 0;  // from the volume's base, the next entry
  uint64_t end_ = 0;       // the end of the fixed root or of the cluster
  uint32_t cluster_ = 0;
  uint8_t chunk_[kChunkBytes];
  uint64_t chunk_at_ = 0;
  size_t chunk_length_ = 0;
};

// The root folder's label entry (attribute 08h), empty when it has none.
std::string root_label(FatTable& fat);

class FatWalk {
 public:
  // `mark` begins each entry's folder (":" or ":2:"); `label` goes with every entry.
  FatWalk(FatTable& fat, std::string mark, std::string label);
  // The next file of the volume, or a note on a folder that cannot be read
  // to its end; false after the last. `first_cluster` is the file's.
  bool next(container::Entry& entry, uint32_t& first_cluster);

 private:
  struct Folder {
    std::string path;  // "/" or "/SONGS/"
    uint32_t cluster = 0;
    std::string name;    // its own name, for a note
    std::string parent;  // the path that holds it
  };
  void end_folder();
  void read_folders_ahead();
  void note(container::Entry& entry, const Folder& folder, const std::string& reason);

  FatTable& fat_;
  std::string mark_;
  std::string label_;
  std::unordered_set<uint32_t> seen_;
  DirectoryCursor cursor_;
  std::vector<Folder> stack_;  // folders still to walk, the next one last
  std::vector<Folder> found_;  // the subfolders of the current folder, in order
  Folder current_;
  bool active_ = false;
};

}  // namespace kavro::image
