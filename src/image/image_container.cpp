/*
 * Turns the disks of an image into one stream of entries, going disk by disk, volume by volume and
 * file by file. next() drains the current FAT walk, then has enter_next_volume mount the following
 * volume, which calls enter_disk whenever the spots of a disk run out. Disks and volumes that
 * cannot be read, or are passed over, come out as single note entries, so the walk goes on after
 * them. open() depends on the state left by the latest next(), and serves only the entry that call
 * returned.
 */
#include "image/image_container.h"

#include <new>

#include "image/fat.h"
#include "image/fat_directory.h"
#include "image/fat_file.h"
#include "image/partition.h"
#include "platform/sjis.h"

namespace kavro::image {

namespace {

constexpr size_t kLabelBytes = 11;

class ImageContainer : public container::Container {
 public:
  ImageContainer(std::unique_ptr<platform::File> file, std::vector<Disk> disks)
      : file_(std::move(file)), disks_(std::move(disks)) {}

  bool next(container::Entry& entry) override;
  std::unique_ptr<platform::File> open(std::string& reason) override;
  const std::string& error() const override { return error_; }

 private:
  bool enter_next_volume(container::Entry& entry, bool& noted);
  void volume_note(container::Entry& entry, container::EntryNote kind, const std::string& reason);
  bool enter_disk(container::Entry& entry, bool& noted);
  void number(container::Entry& entry) const;

  // Members are destroyed in reverse order, so walk_ goes before the fat_ it was built on, and
  // both go before reader_ and file_. Keep this order when adding members.
  std::unique_ptr<platform::File> file_;
  std::vector<Disk> disks_;
  size_t disk_index_ = 0;
  std::unique_ptr<DiskReader> reader_;
  std::vector<VolumeSpot> spots_;
  size_t spot_index_ = 0;  // the spot after the one being walked
  size_t partitions_ = 0;
  int partition_ = 0;  // of the volume being walked
  FatVolume volume_;
  std::unique_ptr<FatTable> fat_;
  std::unique_ptr<FatWalk> walk_;
  std::string mark_;
  bool started_ = false;  // disk_index_ has been entered
  bool have_file_ = false;
  uint32_t file_cluster_ = 0;
  uint32_t file_size_ = 0;
  std::string error_;
};

// A note on the volume (or the disk) itself: the cataloguer names the image
// and, where it holds several, the volume's mark.
void ImageContainer::volume_note(container::Entry& entry, container::EntryNote kind, const std::string& reason) {
  // The entry is rebuilt from defaults so that nothing from an earlier file stays in it. mark_ and
  // partition_ must already belong to the volume being noted, as both are read here.
  entry = container::Entry();
  entry.folder = mark_ + "/";
  entry.attribute = platform::kAttrVolumeLabel;
  entry.label = volume_label("", "", disks_[disk_index_].name);
  entry.own_label = true;
  entry.note = kind;
  entry.reason = reason;
  entry.about_container = true;
  number(entry);
}

void ImageContainer::number(container::Entry& entry) const {
  // Disks are numbered from 1, and 0 stands for an image with a single disk.
  entry.volume = disks_.size() > 1 ? static_cast<int>(disk_index_ + 1) : 0;
  entry.partition = partition_;
}

// Enters disk disk_index_: its sectors where they are described only now,
// then its volumes. A disk that cannot be read comes back as one note.
bool ImageContainer::enter_disk(container::Entry& entry, bool& noted) {
  Disk& disk = disks_[disk_index_];
  spots_.clear();
  spot_index_ = 0;
  partitions_ = 0;
  partition_ = 0;
  // The partitions are not known yet, so the mark is made as for one volume: ":" for a lone disk,
  // ":2:" for the second of several. A note on an unreadable disk uses it.
  mark_ = volume_mark(disks_.size(), disk_index_, 1, 0);
  std::string reason;
  if (!describe_disk(*file_, disk, reason)) {
    volume_note(entry, container::EntryNote::kUnreadable, reason);
    noted = true;
    return true;
  }
  reader_.reset(new (std::nothrow) DiskReader(*file_, disk));
  if (reader_ == nullptr) {
    error_ = "not enough memory";
    return false;
  }
  spots_ = find_volumes(*reader_);
  // A bare volume has partition 0 and is not counted, while partitions that will be passed over
  // are.
  for (const VolumeSpot& spot : spots_) partitions_ += spot.partition > 0 ? 1 : 0;
  return true;
}

// Moves to the next volume; a volume that is passed over or damaged comes
// back as one note (`noted`). False after the last volume of the last disk.
bool ImageContainer::enter_next_volume(container::Entry& entry, bool& noted) {
  noted = false;
  // An unreadable disk leaves spots_ empty, so the call after its note moves straight on to the
  // next disk.
  while (spot_index_ >= spots_.size()) {
    if (started_) {
      // A disk described on entry is forgotten again once walked: only its
      // name and where it begins stay, a few bytes a disk.
      reader_.reset();
      // Only a disk with a load function can have its extents rebuilt, so the others keep theirs.
      // Assigning a new vector gives the memory back, which clear() would not.
      if (disks_[disk_index_].load != nullptr) disks_[disk_index_].extents = std::vector<Extent>();
      ++disk_index_;
    }
    started_ = true;
    if (disk_index_ >= disks_.size()) return false;
    if (!enter_disk(entry, noted)) return false;
    if (noted) return true;
  }
  const VolumeSpot& spot = spots_[spot_index_++];
  // Mark and partition are set before any note below can be made, since volume_note reads them.
  // With partitions 1 and 3 in use the marks are ":1:" and ":3:"; a lone partition 3 gets ":" but
  // still reports its number.
  mark_ = volume_mark(disks_.size(), disk_index_, partitions_, spot.partition);
  partition_ = spot.partition;
  if (!spot.passed_over.empty()) {
    volume_note(entry, spot.damaged ? container::EntryNote::kUnreadable : container::EntryNote::kPassedOver,
                spot.passed_over);
    noted = true;
    return true;
  }
  std::string reason;
  MountResult mounted = mount_fat(*reader_, spot.offset, volume_, reason);
  if (mounted != MountResult::kFat) {
    volume_note(entry, mounted == MountResult::kNoDos ? container::EntryNote::kPassedOver
                                                      : container::EntryNote::kUnreadable,
                reason);
    noted = true;
    return true;
  }
  fat_.reset(new (std::nothrow) FatTable(*reader_, volume_));
  if (fat_ == nullptr) {
    error_ = "not enough memory";
    return false;
  }
  std::string label = volume_label(root_label(*fat_), volume_.boot_label, disks_[disk_index_].name);
  walk_.reset(new (std::nothrow) FatWalk(*fat_, mark_, label));
  if (walk_ == nullptr) {
    error_ = "not enough memory";
    return false;
  }
  return true;
}

// False means either the end of the image or a failed allocation; only the latter fills error_.
bool ImageContainer::next(container::Entry& entry) {
  have_file_ = false;
  for (;;) {
    if (walk_ != nullptr) {
      uint32_t cluster = 0;
      if (walk_->next(entry, cluster)) {
        // Entries that carry a note leave have_file_ false, so open() refuses them.
        have_file_ = entry.note == container::EntryNote::kNone;
        file_cluster_ = cluster;
        file_size_ = static_cast<uint32_t>(entry.size);
        number(entry);
        return true;
      }
      // The walk was made from the table and so is dropped first. A null walk_ then sends the loop
      // on to the next volume, and a volume without entries is passed silently.
      walk_.reset();
      fat_.reset();
    }
    bool noted = false;
    if (!enter_next_volume(entry, noted)) return false;
    if (noted) return true;
  }
}

std::unique_ptr<platform::File> ImageContainer::open(std::string& reason) {
  if (!have_file_ || fat_ == nullptr) {
    reason = "no file to open";
    return nullptr;
  }
  return open_cluster_file(*fat_, file_cluster_, file_size_, reason);
}

}  // namespace

bool describe_disk(platform::File& file, Disk& disk, std::string& reason) {
  reason = disk.unreadable;
  // A reason already stored in disk.unreadable keeps load from running. The result rests on the
  // reason alone, so a failing load that gives none gets a general one here; otherwise its failure
  // would count as success.
  if (reason.empty() && disk.load != nullptr && !disk.load(file, disk, reason) && reason.empty())
    reason = "the disk cannot be read";
  return reason.empty();
}

std::string volume_label(const std::string& root, const std::string& boot, const std::string& disk_name) {
  if (!root.empty()) return root;
  if (!boot.empty()) return boot;
  return disk_name.substr(0, platform::sjis_cut_length(disk_name, kLabelBytes));
}

std::string volume_mark(size_t disks, size_t disk, size_t volumes, int partition) {
  // The disk number takes precedence: partition 3 on the second of several disks is marked ":2:",
  // without the partition.
  if (disks > 1) return ":" + std::to_string(disk + 1) + ":";
  if (volumes > 1 && partition > 0) return ":" + std::to_string(partition) + ":";
  return ":";
}

std::unique_ptr<container::Container> open_image(std::unique_ptr<platform::File> file, std::vector<Disk> disks,
                                                 std::string& reason) {
  if (disks.empty()) {
    reason = "the image holds no disk";
    return nullptr;
  }
  std::unique_ptr<container::Container> image(new (std::nothrow) ImageContainer(std::move(file), std::move(disks)));
  if (image == nullptr) reason = "not enough memory";
  return image;
}

}  // namespace kavro::image
