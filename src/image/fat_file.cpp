#include "image/fat_file.h"

#include <algorithm>
#include <new>

namespace kavro::image {

bool ClusterFile::reach(uint64_t index) {
  if (index < index_) {
    index_ = 0;
    cluster_ = first_;
  }
  while (index_ < index) {
    uint32_t next = 0;
    if (fat_.step(cluster_, next) != Step::kNext) {
      failure_ = "the FAT cannot be read: " + fat_.disk().reason();
      return false;
    }
    cluster_ = next;
    ++index_;
  }
  return true;
}

size_t ClusterFile::read(uint8_t* buffer, size_t n) {
  const FatVolume& volume = fat_.volume();
  size_t done = 0;
  while (done < n && position_ < size_ && failure_.empty()) {
    uint64_t index = position_ / volume.cluster_bytes;
    uint64_t within = position_ % volume.cluster_bytes;
    if (!reach(index)) break;
    size_t part = static_cast<size_t>(
        std::min<uint64_t>({n - done, volume.cluster_bytes - within, size_ - position_}));
    uint64_t at = volume.base + volume.data_offset + static_cast<uint64_t>(cluster_ - 2) * volume.cluster_bytes + within;
    if (!fat_.disk().read(at, buffer + done, part)) {
      failure_ = fat_.disk().reason();
      break;
    }
    done += part;
    position_ += part;
  }
  return done;
}

bool ClusterFile::seek(uint64_t offset) {
  position_ = offset;
  return true;
}

bool ClusterFile::failed(std::string& reason) const {
  if (failure_.empty()) return false;
  reason = failure_;
  return true;
}

std::unique_ptr<platform::File> open_cluster_file(FatTable& fat, uint32_t first_cluster, uint32_t size,
                                                   std::string& reason) {
  uint64_t cluster_bytes = fat.volume().cluster_bytes;
  reason = check_chain(fat, first_cluster, (size + cluster_bytes - 1) / cluster_bytes);
  if (!reason.empty()) return nullptr;
  std::unique_ptr<platform::File> file(new (std::nothrow) ClusterFile(fat, first_cluster, size));
  if (file == nullptr) reason = "not enough memory";
  return file;
}

}  // namespace kavro::image
