#include "image/fat_file.h"

#include <algorithm>
#include <cstring>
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

size_t ClusterFile::read_in_cluster(uint8_t* out, size_t n) {
  const FatVolume& volume = fat_.volume();
  uint64_t index = position_ / volume.cluster_bytes;
  uint64_t within = position_ % volume.cluster_bytes;
  if (!reach(index)) return 0;
  uint64_t wanted = std::min<uint64_t>(n, size_ - position_);
  // The clusters that follow on the disk in the chain are read with it, in
  // one read: most files lie in one run.
  uint64_t run = volume.cluster_bytes - within;
  uint32_t last = cluster_;
  uint64_t last_index = index_;
  for (uint32_t next = 0; run < wanted && fat_.step(last, next) == Step::kNext && next == last + 1; ++last_index) {
    last = next;
    run += volume.cluster_bytes;
  }
  size_t part = static_cast<size_t>(std::min(wanted, run));
  uint64_t at = volume.base + volume.data_offset + static_cast<uint64_t>(cluster_ - 2) * volume.cluster_bytes + within;
  if (!fat_.disk().read(at, out, part)) {
    failure_ = fat_.disk().reason();
    return 0;
  }
  // The read ended in the run's last cluster, or before it.
  uint64_t end_index = (position_ + part - 1) / volume.cluster_bytes;
  if (end_index <= last_index) {
    cluster_ += static_cast<uint32_t>(end_index - index_);
    index_ = end_index;
  }
  return part;
}

size_t ClusterFile::read(uint8_t* buffer, size_t n) {
  size_t done = 0;
  while (done < n && position_ < size_ && failure_.empty()) {
    if (position_ >= cache_at_ && position_ - cache_at_ < cache_length_) {
      size_t part = static_cast<size_t>(std::min<uint64_t>(n - done, cache_at_ + cache_length_ - position_));
      std::memcpy(buffer + done, cache_ + (position_ - cache_at_), part);
      done += part;
      position_ += part;
      continue;
    }
    if (n - done < kCacheBytes) {
      // A small read: the rest of the cluster (up to the cache) is read
      // with it, for the reads that follow.
      cache_at_ = position_;
      cache_length_ = read_in_cluster(cache_, kCacheBytes);
      if (cache_length_ == 0) break;
      continue;
    }
    size_t part = read_in_cluster(buffer + done, n - done);
    if (part == 0) break;
    // Its last bytes serve the small reads that go back into them (a
    // probe after a reader that took the file's head).
    cache_length_ = std::min(part, kCacheBytes);
    cache_at_ = position_ + part - cache_length_;
    std::memcpy(cache_, buffer + done + part - cache_length_, cache_length_);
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
