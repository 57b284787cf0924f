/*
 * Walks the folder tree of a FAT volume and turns its 32-byte entries into container entries. A
 * cursor loads a folder sector by sector through the FatTable, asks it for the next cluster at a
 * cluster's end, and records each cluster entered in a set that its owner supplies. The walk first
 * runs through the folders once with a set of its own, to fill the folder cache, then again with
 * its member set, keeping the folders still to visit on a stack. Trouble in a folder becomes an
 * entry with a note, and the walk goes on with the next one.
 */
#include "image/fat_directory.h"

#include <algorithm>

namespace kavro::image {

namespace {
constexpr uint8_t kDeleted = 0xE5;
constexpr uint8_t kLongName = 0x0F;
constexpr size_t kAttributeAt = 11;
constexpr size_t kClusterHighAt = 20;
constexpr size_t kClusterAt = 26;
constexpr size_t kSizeAt = 28;
// The folders of one level read ahead: past this many the rest are read
// when the walk reaches them.
constexpr size_t kMaxFoldersAhead = 16384;

// The high word counts on FAT32 only; elsewhere its bytes are ignored. A high word of 1 and a low
// word of 5 give cluster 65541 on FAT32 and cluster 5 on FAT12/16.
uint32_t entry_cluster(const FatTable& fat, const uint8_t* entry) {
  uint32_t cluster = le16(entry + kClusterAt);
  if (fat.volume().fat_bits == 32) cluster |= static_cast<uint32_t>(le16(entry + kClusterHighAt)) << 16;
  return cluster;
}
}  // namespace

bool DirectoryCursor::enter(uint32_t cluster, std::string& reason) {
  if (cluster == 0) {
    reason = "it points back at the root folder";
    return false;
  }
  if (!fat_.in_range(cluster)) {
    reason = "its clusters lie outside the volume";
    return false;
  }
  // The set outlives a single folder, so this stops a chain that loops and also one that runs into
  // another folder's clusters.
  if (!seen_.insert(cluster).second) {
    reason = "its clusters lead back to a folder read already";
    return false;
  }
  const FatVolume& volume = fat_.volume();
  cluster_ = cluster;
  // Cluster numbers begin at 2: with 2048-byte clusters, cluster 5 lies 6144 bytes into the data
  // area. The range check above keeps the subtraction from wrapping.
  position_ = volume.data_offset + static_cast<uint64_t>(cluster - 2) * volume.cluster_bytes;
  end_ = position_ + volume.cluster_bytes;
  return true;
}

bool DirectoryCursor::start(uint32_t cluster, std::string& reason) {
  const FatVolume& volume = fat_.volume();
  chunk_length_ = 0;
  // The fixed root has no chain, so it bypasses enter() and leaves nothing in the set; 224 entries
  // make a region of 7168 bytes.
  fixed_ = cluster == kRootFolder && volume.root_cluster == 0;
  if (fixed_) {
    position_ = volume.root_offset;
    end_ = volume.root_offset + static_cast<uint64_t>(volume.root_entries) * kDirectoryEntryBytes;
    return true;
  }
  return enter(cluster == kRootFolder ? volume.root_cluster : cluster, reason);
}

bool DirectoryCursor::load(uint64_t offset, uint64_t region_end, std::string& reason) {
  // One logical sector at a time: a sector that cannot be read costs only
  // the entries in it, those before it are listed.
  uint64_t sector = std::min<uint64_t>(kChunkBytes, fat_.volume().sector_bytes);
  size_t length = static_cast<size_t>(std::min<uint64_t>(sector, region_end - offset));
  // Cleared before the read, so that a failed one leaves no chunk that next() could take entries
  // from.
  chunk_length_ = 0;
  if (!fat_.folder_bytes(offset, chunk_, length)) {
    reason = fat_.disk().reason();
    return false;
  }
  chunk_at_ = offset;
  chunk_length_ = length;
  return true;
}

// Moves to another cluster only when no whole entry is left, so a 2048-byte cluster gives 64
// entries before the FAT is asked. An entry starting with 0 is handed out like the others;
// stopping there is up to the caller.
DirectoryCursor::Read DirectoryCursor::next(const uint8_t*& entry, std::string& reason) {
  if (position_ + kDirectoryEntryBytes > end_) {
    if (fixed_) return Read::kEnd;
    uint32_t next = 0;
    switch (fat_.step(cluster_, next)) {
      case Step::kEnd:
        return Read::kEnd;
      case Step::kBroken:
        reason = "its cluster chain leaves the volume";
        return Read::kDamaged;
      case Step::kReadFailed:
        reason = "the FAT cannot be read: " + fat_.disk().reason();
        return Read::kDamaged;
      case Step::kNext:
        break;
    }
    if (!enter(next, reason)) return Read::kDamaged;
  }
  if (chunk_length_ == 0 || position_ < chunk_at_ || position_ + kDirectoryEntryBytes > chunk_at_ + chunk_length_) {
    if (!load(position_, end_, reason)) return Read::kDamaged;
  }
  entry = chunk_ + (position_ - chunk_at_);
  position_ += kDirectoryEntryBytes;
  return Read::kEntry;
}

std::string root_label(FatTable& fat) {
  // A set of its own, so that looking for the label marks no cluster as read for a walk.
  std::unordered_set<uint32_t> seen;
  DirectoryCursor cursor(fat, seen);
  std::string reason;
  if (!cursor.start(kRootFolder, reason)) return "";
  const uint8_t* entry = nullptr;
  while (cursor.next(entry, reason) == DirectoryCursor::Read::kEntry && entry[0] != 0) {
    uint8_t attribute = entry[kAttributeAt];
    // Long-name entries must go first: 0Fh contains the label bit 08h without the directory bit,
    // so the test below would take one for the label.
    if (entry[0] == kDeleted || attribute == kLongName) continue;
    if ((attribute & (platform::kAttrVolumeLabel | platform::kAttrDirectory)) == platform::kAttrVolumeLabel)
      return label_text(entry);
  }
  return "";
}

// Reads every folder of the volume once before any file, level by level and
// each level in the order of its clusters, so that the folder cache holds
// them and the walk between the files never goes back for one.
void FatWalk::read_folders_ahead() {
  // Must not be seen_: the walk proper would then reject these folders as already read.
  std::unordered_set<uint32_t> seen;
  DirectoryCursor cursor(fat_, seen);
  std::vector<uint32_t> level{kRootFolder};
  std::string reason;
  while (!level.empty() && !fat_.folder_cache_full()) {
    std::vector<uint32_t> below;
    for (uint32_t cluster : level) {
      // A folder that fails here is passed over and its reason dropped; the walk meets it again
      // and reports it.
      if (fat_.folder_cache_full() || !cursor.start(cluster, reason)) continue;
      const uint8_t* raw = nullptr;
      while (cursor.next(raw, reason) == DirectoryCursor::Read::kEntry && raw[0] != 0) {
        if (raw[0] == kDeleted || raw[kAttributeAt] == kLongName || (raw[kAttributeAt] & platform::kAttrDirectory) == 0)
          continue;
        if (raw[0] == '.' && (raw[1] == ' ' || raw[1] == '.')) continue;
        if (below.size() < kMaxFoldersAhead) below.push_back(entry_cluster(fat_, raw));
      }
    }
    std::sort(below.begin(), below.end());
    level = std::move(below);
  }
}

FatWalk::FatWalk(FatTable& fat, std::string mark, std::string label)
    : fat_(fat), mark_(std::move(mark)), label_(std::move(label)), cursor_(fat, seen_) {
  read_folders_ahead();
  Folder root;
  root.path = "/";
  root.cluster = kRootFolder;
  stack_.push_back(root);
}

void FatWalk::end_folder() {
  // Pushed in reverse because the stack gives back its last element: A and B found in this order
  // go on as B, A, and A is walked first, with its own subfolders before B.
  active_ = false;
  // Subfolders are walked in their folder's order, after its files.
  for (auto it = found_.rbegin(); it != found_.rend(); ++it) stack_.push_back(std::move(*it));
  found_.clear();
}

// The root has neither name nor parent, so its note gets an empty name and the folder "/" after
// the mark.
void FatWalk::note(container::Entry& entry, const Folder& folder, const std::string& reason) {
  entry = container::Entry();
  entry.name = folder.name;
  entry.folder = mark_ + (folder.parent.empty() ? "/" : folder.parent);
  entry.attribute = platform::kAttrDirectory;
  entry.label = label_;
  entry.own_label = true;
  entry.note = container::EntryNote::kUnreadable;
  entry.reason = "the folder cannot be read to its end: " + reason;
}

bool FatWalk::next(container::Entry& entry, uint32_t& first_cluster) {
  std::string reason;
  for (;;) {
    if (!active_) {
      if (stack_.empty()) return false;
      current_ = std::move(stack_.back());
      stack_.pop_back();
      // On failure active_ stays false, so the following call goes on with the next folder on the
      // stack.
      if (!cursor_.start(current_.cluster, reason)) {
        note(entry, current_, reason);
        return true;
      }
      active_ = true;
    }
    const uint8_t* raw = nullptr;
    DirectoryCursor::Read read = cursor_.next(raw, reason);
    if (read == DirectoryCursor::Read::kDamaged) {
      // Subfolders found before the damage are still queued and walked. current_ is left alone by
      // this call, so the note can still name the folder.
      end_folder();
      note(entry, current_, reason);
      return true;
    }
    // The order of the tests matters: at kEnd, raw has not been set and is null.
    if (read == DirectoryCursor::Read::kEnd || raw[0] == 0) {
      end_folder();
      continue;
    }
    uint8_t attribute = raw[kAttributeAt];
    if (raw[0] == kDeleted || attribute == kLongName || (attribute & platform::kAttrVolumeLabel) != 0) continue;
    std::string name = entry_name(raw);
    // Tested before the directory bit, so a folder with a blank name is reported here and not
    // entered.
    if (name.empty()) {
      // A blank name is shown as it stands, never filled in from elsewhere.
      entry = container::Entry();
      entry.folder = mark_ + current_.path;
      entry.size = le32(raw + kSizeAt);
      entry.attribute = attribute;
      entry.label = label_;
      entry.own_label = true;
      entry.note = container::EntryNote::kUnreadable;
      entry.reason = "the directory entry has a blank name";
      return true;
    }
    if ((attribute & platform::kAttrDirectory) != 0) {
      if (name == "." || name == "..") continue;
      Folder folder;
      folder.path = current_.path + name + "/";
      folder.cluster = entry_cluster(fat_, raw);
      folder.name = name;
      folder.parent = current_.path;
      // Held back until the folder ends, so that its files are yielded before those of its
      // subfolders.
      found_.push_back(std::move(folder));
      continue;
    }
    entry = container::Entry();
    entry.name = std::move(name);
    entry.folder = mark_ + current_.path;
    entry.size = le32(raw + kSizeAt);
    entry.attribute = attribute;
    entry.label = label_;
    entry.own_label = true;
    first_cluster = entry_cluster(fat_, raw);
    return true;
  }
}

}  // namespace kavro::image
