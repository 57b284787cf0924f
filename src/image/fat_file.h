// One file of a FAT volume as a seekable File: its clusters are found by
// walking the chain (checked before the open), from the current cluster on
// for a read that goes forward, from the first one for a seek back. Small
// reads are served from a few KiB of the file read at once: the probes and
// the title readers ask for a few bytes at a time, mostly at the start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/fat.h"

namespace kavro::image {

class ClusterFile : public platform::File {
 public:
  ClusterFile(FatTable& fat, uint32_t first_cluster, uint32_t size)
      : fat_(fat), first_(first_cluster), size_(size), cluster_(first_cluster) {}
  size_t read(uint8_t* buffer, size_t n) override;
  bool seek(uint64_t offset) override;
  uint64_t size() override { return size_; }
  bool failed(std::string& reason) const override;

 private:
  bool reach(uint64_t index);
  // Reads up to `n` bytes at position_ within its cluster straight into `out`.
  size_t read_in_cluster(uint8_t* out, size_t n);

  static constexpr size_t kCacheBytes = 4096;

  FatTable& fat_;
  uint32_t first_;
  uint32_t size_;
  uint64_t position_ = 0;
  uint64_t index_ = 0;  // the chain position of cluster_
  uint32_t cluster_;
  std::string failure_;
  uint8_t cache_[kCacheBytes];
  uint64_t cache_at_ = 0;  // the file position of cache_[0]
  size_t cache_length_ = 0;
};

// Opens a file of the volume after checking its chain against its size;
// null with the reason when the chain cannot hold the file.
std::unique_ptr<platform::File> open_cluster_file(FatTable& fat, uint32_t first_cluster, uint32_t size,
                                                   std::string& reason);

}  // namespace kavro::image
