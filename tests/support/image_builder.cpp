/*
 * Builds disk images as byte vectors in two stages: a FatWriter turns a tree of folders into a FAT
 * volume, and the make_ functions wrap raw disk bytes in a container's header. For hard disks,
 * make_pc98_disk or make_mbr_disk first joins volumes behind a partition table. make_pc98_disk
 * also sets the cylinder count that several wrappers store, so it has to run before them. The
 * floppy formats with sector tables share interleave, raw_sector and size_code, which keeps their
 * sector IDs and data in step.
 */
#include "support/image_builder.h"

#include <algorithm>
#include <cstring>

namespace kavro::test {

// Overwrites bytes that must already exist; the vector isn't grown. Bits above the low 16 are
// dropped, so 0x12345 is stored as 45 23.
void put16(Bytes& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(Bytes& bytes, size_t at, uint32_t value) {
  put16(bytes, at, value & 0xFFFF);
  put16(bytes, at + 2, value >> 16);
}

namespace {

// Fills exactly width bytes: shorter text is padded and longer text is cut, with no terminator
// added.
void put_text(Bytes& bytes, size_t at, const std::string& text, size_t width, char pad) {
  for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(i < text.size() ? text[i] : pad);
}

void put_be16(Bytes& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

// The 11 bytes of a directory name from "NAME.EXT".
std::string name_field(const std::string& name) {
  std::string base = name;
  std::string extension;
  size_t dot = name.find('.');
  // Only the first dot splits the name, and a dot in first place doesn't split it. "README.TXT"
  // becomes "README  TXT". The resizes below pad with spaces and also cut a base over 8 or an
  // extension over 3 bytes.
  if (dot != std::string::npos && dot != 0) {
    base = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
  base.resize(8, ' ');
  extension.resize(3, ' ');
  std::string field = base + extension;
  // E5h in the first byte marks a deleted entry in a FAT directory, so a name that really begins
  // with it is stored with 05h.
  if (static_cast<uint8_t>(field[0]) == 0xE5) field[0] = '\x05';
  return field;
}

// Lays out one volume in the constructor and fills it in build. Clusters are handed out in
// ascending order from next_cluster_ and never taken back, so an object serves for one build. The
// FAT is kept apart in fat_ until the folders are written. The contents have to fit the data area
// that total_sectors leaves.
class FatWriter {
 public:
  FatWriter(const FatSpec& layout) : spec_(layout) {
    uint64_t sb = layout.sector_bytes;
    image_.assign(layout.total_sectors * sb, 0);
    // Directory entries take 32 bytes, rounded up to whole sectors: 192 entries in 1024-byte
    // sectors need 6. With no root entries, as for FAT32, this is 0.
    root_sectors_ = static_cast<uint32_t>((layout.root_entries * 32 + sb - 1) / sb);
    fat_sectors_ = layout.fat_sectors;
    bits_ = layout.fat_bits;
    if (fat_sectors_ == 0 || bits_ == 0) {
      // Sized for the clusters there would be with no FAT at all: enough.
      uint64_t clusters = (layout.total_sectors - layout.reserved - root_sectors_) / layout.cluster_sectors;
      // The type follows the cluster count, with 4085 as the first count for FAT16. The default
      // floppy has (1232 - 1 - 6) / 1 = 1225 clusters and so gets FAT12.
      if (bits_ == 0) bits_ = layout.root_entries == 0 ? 32 : clusters < 4085 ? 12 : 16;
      // The 2 stands for the reserved entries 0 and 1. Adding sb rather than sb - 1 makes up for
      // the bits lost in the division by 8. For the default floppy, 1227 entries of 12 bits take
      // 1840 bytes, which gives 2 sectors.
      if (fat_sectors_ == 0) fat_sectors_ = static_cast<uint32_t>(((clusters + 2) * bits_ / 8 + sb) / sb);
    }
    // Clusters start after the boot area, the FAT copies and the fixed root: 1 + 2 * 2 + 6 =
    // sector 11 on the default floppy.
    data_sector_ = layout.reserved + layout.fats * fat_sectors_ + root_sectors_;
    cluster_bytes_ = layout.sector_bytes * layout.cluster_sectors;
    clusters_ = (layout.total_sectors - data_sector_) / layout.cluster_sectors;
    fat_.assign(static_cast<size_t>(fat_sectors_) * sb, 0);
  }

  Bytes build(const ImageFolder& root) {
    // Entry 0 carries the media byte in its low 8 bits and entry 1 an end mark. set_fat cuts both
    // to the entry width, so media FEh gives FFEh in FAT12.
    set_fat(0, 0x0FFFFF00u | spec_.media);
    set_fat(1, 0x0FFFFFFF);
    write_boot();
    write_folder(root, 0, true);
    // The copies are made last, because write_folder is what fills fat_ as it allocates clusters.
    for (uint32_t i = 0; i < spec_.fats; ++i) {
      std::memcpy(image_.data() + (spec_.reserved + i * fat_sectors_) * static_cast<size_t>(spec_.sector_bytes),
                  fat_.data(), fat_.size());
    }
    return image_;
  }

 private:
  void set_fat(uint32_t cluster, uint32_t value) {
    if (bits_ == 12) {
      // Two 12-bit entries share three bytes. Cluster 2 starts at byte 3 and takes the low half of
      // byte 4; cluster 3 starts at byte 4, with its low 4 bits in the high half and the rest in
      // byte 5. The masks keep the neighbour's half intact.
      size_t at = cluster * 3 / 2;
      value &= 0xFFF;
      if (cluster & 1) {
        fat_[at] = static_cast<uint8_t>((fat_[at] & 0x0F) | (value << 4));
        fat_[at + 1] = static_cast<uint8_t>(value >> 4);
      } else {
        fat_[at] = static_cast<uint8_t>(value);
        fat_[at + 1] = static_cast<uint8_t>((fat_[at + 1] & 0xF0) | (value >> 8));
      }
    } else if (bits_ == 16) {
      put16(fat_, cluster * 2, value & 0xFFFF);
    } else {
      put32(fat_, cluster * 4, value & 0x0FFFFFFF);
    }
  }

  // Reserves a run of consecutive clusters and chains them in the FAT, each entry naming the next
  // and the last holding an end mark. At least one cluster is taken even for 0 bytes. With
  // 1024-byte clusters, 2500 bytes take three: 2 points to 3, 3 to 4, and 4 ends the chain.
  // Callers rely on the run being unbroken when they compute a cluster from an offset.
  uint32_t allocate(uint64_t bytes) {
    uint32_t count = static_cast<uint32_t>(std::max<uint64_t>(1, (bytes + cluster_bytes_ - 1) / cluster_bytes_));
    uint32_t first = next_cluster_;
    for (uint32_t i = 0; i < count; ++i) set_fat(first + i, i + 1 == count ? 0x0FFFFFFF : first + i + 1);
    next_cluster_ += count;
    return first;
  }

  // Cluster numbers start at 2, so cluster 2 is the first one in the data area. A smaller number
  // would wrap in the unsigned subtraction.
  uint8_t* cluster_data(uint32_t cluster) {
    return image_.data() + (data_sector_ + static_cast<uint64_t>(cluster - 2) * spec_.cluster_sectors) *
                               spec_.sector_bytes;
  }

  void write_boot() {
    Bytes& b = image_;
    if (!spec_.bpb) return;
    b[0] = 0xEB;
    b[1] = 0x3C;
    b[2] = 0x90;
    put_text(b, 3, "KAVROTST", 8, ' ');
    put16(b, 0x0B, spec_.sector_bytes);
    b[0x0D] = static_cast<uint8_t>(spec_.cluster_sectors);
    put16(b, 0x0E, spec_.reserved);
    b[0x10] = static_cast<uint8_t>(spec_.fats);
    put16(b, 0x11, spec_.root_entries);
    // A count that fits in 16 bits goes in the short field; a larger one, or that of a FAT32
    // volume, goes in the 32-bit field and leaves the short one zero.
    if (spec_.total_sectors < 0x10000 && bits_ != 32) {
      put16(b, 0x13, spec_.total_sectors);
    } else {
      put32(b, 0x20, spec_.total_sectors);
    }
    b[0x15] = spec_.media;
    put16(b, 0x18, spec_.track_sectors);
    put16(b, 0x1A, spec_.heads);
    // The extended fields follow the FAT32 additions, so they begin at 42h there and at 26h for
    // FAT12 and FAT16.
    size_t extended = 0x26;
    if (bits_ == 32) {
      put32(b, 0x24, fat_sectors_);
      // The root directory's cluster. It is 2 because write_folder allocates the root before
      // anything else.
      put32(b, 0x2C, 2);
      extended = 0x42;
    } else {
      put16(b, 0x16, fat_sectors_);
    }
    if (spec_.extended_bpb) {
      b[extended] = 0x29;
      put32(b, extended + 1, 0x12345678);
      put_text(b, extended + 5, spec_.boot_label, 11, ' ');
      put_text(b, extended + 16, bits_ == 12 ? "FAT12" : bits_ == 16 ? "FAT16" : "FAT32", 8, ' ');
    }
    if (spec_.sector_bytes >= 512) {
      b[0x1FE] = 0x55;
      b[0x1FF] = 0xAA;
    }
  }

  static void put_entry(uint8_t* entry, const std::string& field, uint8_t attribute, uint32_t cluster, uint32_t size) {
    std::memcpy(entry, field.data(), 11);
    entry[11] = attribute;
    // The cluster number is split: its high half is at offset 20 and its low half at 26.
    entry[20] = static_cast<uint8_t>(cluster >> 16);
    entry[21] = static_cast<uint8_t>(cluster >> 24);
    entry[26] = static_cast<uint8_t>(cluster);
    entry[27] = static_cast<uint8_t>(cluster >> 8);
    for (int i = 0; i < 4; ++i) entry[28 + i] = static_cast<uint8_t>(size >> (8 * i));
  }

  // Builds the folder's table in memory, writes its files and subfolders, then copies the table
  // into the image. Returns the folder's first cluster for the parent's entry, or 0 for a fixed
  // root, which lies outside the clusters. The folder's own cluster is allocated before its
  // contents because the "." entry and the children's ".." entries need it.
  uint32_t write_folder(const ImageFolder& folder, uint32_t parent, bool root) {
    // A subfolder starts with "." and "..", and the root with a label if there is one. The tables
    // below add one more entry that stays zero and ends the directory. A subfolder with one plain
    // and one long-name file needs 2 + 1 + 2 = 5 entries, so 6 * 32 = 192 bytes.
    size_t entries = (root ? (spec_.label.empty() ? 0 : 1) : 2) + folder.folders.size();
    for (const ImageFile& file : folder.files) entries += file.long_name ? 2 : 1;
    bool fixed = root && bits_ != 32;
    uint32_t cluster = fixed ? 0 : allocate((entries + 1) * 32);
    Bytes table((entries + 1) * 32, 0);
    uint8_t* entry = table.data();
    if (root && !spec_.label.empty()) {
      std::string label = spec_.label;
      label.resize(11, ' ');
      if (static_cast<uint8_t>(label[0]) == 0xE5) label[0] = '\x05';
      put_entry(entry, label, 0x08, 0, 0);
      entry += 32;
    }
    if (!root) {
      put_entry(entry, ".          ", 0x10, cluster, 0);
      put_entry(entry + 32, "..         ", 0x10, parent, 0);
      entry += 64;
    }
    for (const ImageFile& file : folder.files) {
      // Only the sequence byte and the attribute are set; the name part of this entry stays zero.
      if (file.long_name) {
        entry[0] = 0x41;
        entry[11] = 0x0F;
        entry += 32;
      }
      uint32_t first = 0;
      // Deleted and empty files own no clusters and get first cluster 0. A deleted file's entry
      // still records its size.
      if (!file.deleted && !file.data.empty()) {
        first = allocate(file.data.size());
        for (size_t at = 0; at < file.data.size(); at += cluster_bytes_) {
          size_t part = std::min<size_t>(cluster_bytes_, file.data.size() - at);
          std::memcpy(cluster_data(first + static_cast<uint32_t>(at / cluster_bytes_)), file.data.data() + at, part);
        }
      }
      std::string field = name_field(file.name);
      if (file.deleted) field[0] = '\xE5';
      put_entry(entry, field, file.attribute, first, static_cast<uint32_t>(file.data.size()));
      entry += 32;
    }
    for (const ImageFolder& sub : folder.folders) {
      // The parent is given as 0 when it is the root, even on FAT32 where the root has a cluster
      // of its own. The recursion comes before put_entry because it yields the cluster to store.
      uint32_t first = write_folder(sub, root ? 0 : cluster, false);
      put_entry(entry, name_field(sub.name), 0x10, first, 0);
      entry += 32;
    }
    if (fixed) {
      size_t at = (spec_.reserved + spec_.fats * fat_sectors_) * static_cast<size_t>(spec_.sector_bytes);
      // A fixed root can't grow, so entries beyond root_entries are cut off here.
      std::memcpy(image_.data() + at, table.data(), std::min<size_t>(table.size(), spec_.root_entries * 32));
    } else {
      for (size_t at = 0; at < table.size(); at += cluster_bytes_) {
        size_t part = std::min<size_t>(cluster_bytes_, table.size() - at);
        std::memcpy(cluster_data(cluster + static_cast<uint32_t>(at / cluster_bytes_)), table.data() + at, part);
      }
    }
    return cluster;
  }

  FatSpec spec_;
  Bytes image_;
  Bytes fat_;
  uint32_t root_sectors_ = 0;
  uint32_t fat_sectors_ = 0;
  uint32_t data_sector_ = 0;
  uint32_t cluster_bytes_ = 0;
  uint64_t clusters_ = 0;
  int bits_ = 12;
  uint32_t next_cluster_ = 2;
};

// The bytes of sector (track, r) of a raw image.
const uint8_t* raw_sector(const Bytes& raw, const FloppyGeometry& g, uint32_t track, uint32_t r) {
  // Tracks count from 0 across both heads, and r counts from 1. With the default geometry, track 2
  // and r 3 give (2 * 8 + 2) * 1024 = 18432.
  return raw.data() + (static_cast<size_t>(track) * g.sectors + (r - 1)) * g.sector_bytes;
}

// The size code n means 128 << n bytes, so 128 gives 0, 512 gives 2 and 1024 gives 3.
uint8_t size_code(uint32_t bytes) {
  uint8_t n = 0;
  while ((128u << n) < bytes) ++n;
  return n;
}

// Odd sector numbers first, then the even ones: an interleaved track.
std::vector<uint32_t> interleave(uint32_t sectors) {
  std::vector<uint32_t> order;
  for (uint32_t r = 1; r <= sectors; r += 2) order.push_back(r);
  for (uint32_t r = 2; r <= sectors; r += 2) order.push_back(r);
  return order;
}

void append(Bytes& to, const uint8_t* from, size_t n) { to.insert(to.end(), from, from + n); }

}  // namespace

FatSpec floppy_2hd() { return FatSpec(); }

FatSpec hard_disk_volume(uint32_t sector_bytes, uint32_t total_sectors, const std::string& label,
                         uint32_t root_entries) {
  FatSpec layout;
  layout.sector_bytes = sector_bytes;
  layout.root_entries = root_entries;
  layout.total_sectors = total_sectors;
  layout.media = 0xF8;
  layout.label = label;
  return layout;
}

Bytes build_fat(const FatSpec& layout, const ImageFolder& root) { return FatWriter(layout).build(root); }

// The fixed 4096-byte header records its own length at offset 8, followed by the data size and the
// geometry; the raw bytes follow unchanged.
Bytes make_fdi(const Bytes& raw, const FloppyGeometry& g) {
  Bytes image(4096, 0);
  put32(image, 4, 0x90);
  put32(image, 8, 4096);
  put32(image, 12, static_cast<uint32_t>(raw.size()));
  put32(image, 16, g.sector_bytes);
  put32(image, 20, g.sectors);
  put32(image, 24, g.heads);
  put32(image, 28, g.cylinders);
  append(image, raw.data(), raw.size());
  return image;
}

Bytes make_d88(const std::vector<D88Disk>& disks) {
  Bytes file;
  for (const D88Disk& disk : disks) {
    const FloppyGeometry& g = disk.geometry;
    // Each disk is built in its own buffer, so that its track offsets count from the start of that
    // disk and not of the file. The track table runs from 20h to the end of this header, with room
    // for 164 tracks.
    Bytes image(0x2B0, 0);
    put_text(image, 0, disk.name, std::min<size_t>(disk.name.size(), 16), ' ');
    image[0x1B] = 0x20;
    uint32_t tracks = g.cylinders * g.heads;
    for (uint32_t t = 0; t < tracks; ++t) {
      put32(image, 0x20 + 4 * t, static_cast<uint32_t>(image.size()));
      uint32_t bytes = t == 0 && disk.track0_sector_bytes != 0 ? disk.track0_sector_bytes : g.sector_bytes;
      for (uint32_t r : interleave(g.sectors)) {
        uint8_t header[16] = {};
        header[0] = static_cast<uint8_t>(t / g.heads);
        header[1] = static_cast<uint8_t>(t % g.heads);
        header[2] = static_cast<uint8_t>(r);
        header[3] = size_code(bytes);
        header[4] = static_cast<uint8_t>(g.sectors);
        header[14] = static_cast<uint8_t>(bytes);
        header[15] = static_cast<uint8_t>(bytes >> 8);
        append(image, header, 16);
        if (bytes == g.sector_bytes) {
          append(image, raw_sector(disk.raw, g, t, r), bytes);
        } else {
          // Short sectors on track 0 are packed from the start of raw: with 128 bytes each, r 3
          // begins at 256. The other tracks keep their usual place in raw.
          append(image, disk.raw.data() + (r - 1) * bytes, bytes);
        }
      }
    }
    // The size is known only once the tracks are appended.
    put32(image, 0x1C, static_cast<uint32_t>(image.size()));
    file.insert(file.end(), image.begin(), image.end());
  }
  return file;
}

namespace {
void nfd_header(Bytes& image, const char* signature, const std::string& comment, const FloppyGeometry& g) {
  std::memcpy(image.data(), signature, 14);
  put_text(image, 0x10, comment, comment.size(), 0);
  image[0x115] = static_cast<uint8_t>(g.heads);
}
void nfd_id(uint8_t* id, uint32_t track, uint32_t r, const FloppyGeometry& g) {
  id[0] = static_cast<uint8_t>(track / g.heads);
  id[1] = static_cast<uint8_t>(track % g.heads);
  id[2] = static_cast<uint8_t>(r);
  id[3] = size_code(g.sector_bytes);
  id[4] = 1;
  id[0x0A] = 0;
  id[0x0B] = 0x90;
}
}  // namespace

Bytes make_nfd_r0(const Bytes& raw, const FloppyGeometry& g, const std::string& comment) {
  // The table always has 163 tracks of 26 slots with 16 bytes each, whatever the geometry. Slots
  // with no sector are filled with FFh.
  const size_t header = 0x120 + 163 * 26 * 16;
  Bytes image(header, 0);
  nfd_header(image, "T98FDDIMAGE.R0", comment, g);
  put32(image, 0x110, static_cast<uint32_t>(header));
  for (uint32_t t = 0; t < 163; ++t) {
    std::vector<uint32_t> order = interleave(g.sectors);
    for (uint32_t s = 0; s < 26; ++s) {
      uint8_t* id = image.data() + 0x120 + (t * 26 + s) * 16;
      if (t >= g.cylinders * g.heads || s >= g.sectors) {
        std::memset(id, 0xFF, 16);
        continue;
      }
      nfd_id(id, t, order[s], g);
    }
  }
  for (uint32_t t = 0; t < g.cylinders * g.heads; ++t) {
    // Slots hold no data offset, so the data has to follow in the same track and interleaved order
    // as the IDs above.
    for (uint32_t r : interleave(g.sectors)) append(image, raw_sector(raw, g, t, r), g.sector_bytes);
  }
  return image;
}

Bytes make_nfd_r1(const Bytes& raw, const FloppyGeometry& g, const std::string& comment) {
  uint32_t tracks = g.cylinders * g.heads;
  size_t table_at = 0x3C0;
  // Unlike R0, the table covers only the tracks in use: a 16-byte track header and then 16 bytes
  // per sector. Eight sectors make 144 bytes a track, and each track's offset is listed from 120h
  // on.
  size_t header = table_at + tracks * (16 + 16 * g.sectors);
  Bytes image(header, 0);
  nfd_header(image, "T98FDDIMAGE.R1", comment, g);
  put32(image, 0x110, static_cast<uint32_t>(header));
  for (uint32_t t = 0; t < tracks; ++t) {
    size_t at = table_at + t * (16 + 16 * g.sectors);
    put32(image, 0x120 + 4 * t, static_cast<uint32_t>(at));
    put16(image, at, g.sectors);
    std::vector<uint32_t> order = interleave(g.sectors);
    for (uint32_t s = 0; s < g.sectors; ++s) nfd_id(image.data() + at + 16 + 16 * s, t, order[s], g);
  }
  for (uint32_t t = 0; t < tracks; ++t) {
    for (uint32_t r : interleave(g.sectors)) append(image, raw_sector(raw, g, t, r), g.sector_bytes);
  }
  return image;
}

Bytes make_fdd(const Bytes& raw, const FloppyGeometry& g) {
  const size_t data_at = 0xC3FC;
  Bytes image(data_at, 0);
  put_text(image, 0, "VFD1.00", 7, 0);
  // Marks each of the 160 * 26 slots as unused first; the loop below overwrites those that hold a
  // sector.
  for (size_t i = 0; i < 160 * 26; ++i) std::memset(image.data() + 0xDC + i * 12, 0xFF, 4);
  for (uint32_t t = 0; t < g.cylinders * g.heads; ++t) {
    std::vector<uint32_t> order = interleave(g.sectors);
    for (uint32_t s = 0; s < g.sectors; ++s) {
      // The stride is 26 slots a track even when fewer are used, so with 8 sectors, 18 slots stay
      // marked after each track.
      uint8_t* id = image.data() + 0xDC + (t * 26 + s) * 12;
      const uint8_t* data = raw_sector(raw, g, t, order[s]);
      id[0] = static_cast<uint8_t>(t / g.heads);
      id[1] = static_cast<uint8_t>(t % g.heads);
      id[2] = static_cast<uint8_t>(order[s]);
      id[3] = size_code(g.sector_bytes);
      bool same = std::all_of(data, data + g.sector_bytes, [&](uint8_t b) { return b == data[0]; });
      id[4] = data[0];
      id[7] = 1;
      // An offset of all ones says that no data is stored and the fill byte in id[4] stands for
      // the sector. Other sectors get the position where their data is about to be appended.
      uint32_t offset = same ? 0xFFFFFFFF : static_cast<uint32_t>(image.size());
      for (int k = 0; k < 4; ++k) id[8 + k] = static_cast<uint8_t>(offset >> (8 * k));
      if (!same) append(image, data, g.sector_bytes);
    }
  }
  return image;
}

Bytes make_dcp(const Bytes& raw, bool map_only) {
  const size_t track_bytes = 8 * 1024;
  // A track here is 8 sectors of 1024 bytes. A remainder shorter than a track is left out, and the
  // map between the first and last header bytes has room for 160 tracks.
  const size_t tracks = raw.size() / track_bytes;
  Bytes image(0xA2, 0);
  image[0] = 0x01;
  image[0xA1] = map_only ? 0 : 1;
  for (size_t t = 0; t < tracks; ++t) {
    const uint8_t* data = raw.data() + t * track_bytes;
    bool empty = std::all_of(data, data + track_bytes, [](uint8_t b) { return b == 0; });
    // A skipped track keeps 0 in the map, and the next stored one follows directly in the file.
    // Without map_only, empty tracks are stored and marked too.
    if (map_only && empty) continue;
    image[1 + t] = 1;
    append(image, data, track_bytes);
  }
  return image;
}

Bytes make_dip(const Bytes& raw) {
  Bytes image(256, 0);
  image[0] = 0x01;
  image[1] = 0x08;
  append(image, raw.data(), raw.size());
  return image;
}

Bytes make_pc98_disk(const std::vector<Partition>& partitions, HardDiskGeometry& g) {
  uint64_t cylinder_bytes = static_cast<uint64_t>(g.heads) * g.sectors * g.sector_bytes;
  // Cylinder 0 is kept for the boot sector and the partition table. Each volume is rounded up to
  // whole cylinders: at the default 69632 bytes a cylinder, one of 100000 bytes takes cylinders 1
  // and 2, and the next starts at 3.
  uint32_t cylinder = 1;
  std::vector<uint32_t> starts;
  for (const Partition& partition : partitions) {
    starts.push_back(cylinder);
    cylinder += static_cast<uint32_t>((partition.volume.size() + cylinder_bytes - 1) / cylinder_bytes);
  }
  g.cylinders = cylinder;
  Bytes disk(cylinder * cylinder_bytes, 0);
  disk[0] = 0xEB;
  disk[1] = 0x0A;
  disk[2] = 0x90;
  std::memcpy(disk.data() + 4, "IPL1", 4);
  disk[0x1FE] = 0x55;
  disk[0x1FF] = 0xAA;
  for (size_t i = 0; i < partitions.size(); ++i) {
    const Partition& p = partitions[i];
    size_t at = g.sector_bytes + i * 32;
    // The end is the last cylinder in the partition, not the one after it.
    uint32_t end = starts[i] + static_cast<uint32_t>((p.volume.size() + cylinder_bytes - 1) / cylinder_bytes) - 1;
    disk[at] = p.mid;
    disk[at + 1] = p.sid;
    disk[at + 8] = 0;
    disk[at + 9] = 0;
    put16(disk, at + 10, starts[i]);
    disk[at + 12] = static_cast<uint8_t>(g.sectors - 1);
    disk[at + 13] = static_cast<uint8_t>(g.heads - 1);
    put16(disk, at + 14, end);
    put_text(disk, at + 16, p.name, 16, ' ');
    std::memcpy(disk.data() + starts[i] * cylinder_bytes, p.volume.data(), p.volume.size());
  }
  return disk;
}

Bytes make_mbr_disk(const std::vector<Bytes>& volumes) {
  uint64_t lba = 63;
  Bytes disk(lba * 512, 0);
  for (size_t i = 0; i < volumes.size(); ++i) {
    // The table has room for four entries of 16 bytes before the signature at 1FEh.
    size_t at = 0x1BE + i * 16;
    disk[at + 4] = 0x06;
    // The disk's size before the append is where this volume starts, so the first entry gets 63.
    // The resize below keeps later starts on a sector boundary.
    put32(disk, at + 8, static_cast<uint32_t>(disk.size() / 512));
    put32(disk, at + 12, static_cast<uint32_t>(volumes[i].size() / 512));
    append(disk, volumes[i].data(), volumes[i].size());
    disk.resize((disk.size() + 511) / 512 * 512, 0);
  }
  disk[0x1FE] = 0x55;
  disk[0x1FF] = 0xAA;
  return disk;
}

Bytes make_hdi(const Bytes& disk, const HardDiskGeometry& g) {
  Bytes image(4096, 0);
  put32(image, 8, 4096);
  put32(image, 12, static_cast<uint32_t>(disk.size()));
  put32(image, 16, g.sector_bytes);
  put32(image, 20, g.sectors);
  put32(image, 24, g.heads);
  put32(image, 28, g.cylinders);
  append(image, disk.data(), disk.size());
  return image;
}

Bytes make_nhd(const Bytes& disk, const HardDiskGeometry& g) {
  Bytes image(0x200, 0);
  std::memcpy(image.data(), "T98HDDIMAGE.R0", 15);
  put_text(image, 0x10, "kavro test disk", 15, 0);
  put32(image, 0x110, 0x200);
  put32(image, 0x114, g.cylinders);
  put16(image, 0x118, g.heads);
  put16(image, 0x11A, g.sectors);
  put16(image, 0x11C, g.sector_bytes);
  append(image, disk.data(), disk.size());
  return image;
}

Bytes make_thd(const Bytes& disk) {
  const size_t cylinder_bytes = 8 * 33 * 256;
  Bytes image(256, 0);
  // The header holds only a cylinder count, so the data is padded to whole cylinders of 67584
  // bytes; 100000 bytes become two.
  size_t cylinders = (disk.size() + cylinder_bytes - 1) / cylinder_bytes;
  put16(image, 0, static_cast<uint32_t>(cylinders));
  append(image, disk.data(), disk.size());
  image.resize(256 + cylinders * cylinder_bytes, 0);
  return image;
}

Bytes make_slh(const Bytes& disk, const HardDiskGeometry& g) {
  Bytes image(512, 0);
  std::memcpy(image.data(), "HDIM", 4);
  put32(image, 4, static_cast<uint32_t>(disk.size()));
  put32(image, 0x0C, g.sector_bytes);
  put32(image, 0x10, g.cylinders);
  put32(image, 0x14, g.heads);
  put32(image, 0x18, g.sectors);
  append(image, disk.data(), disk.size());
  return image;
}

Bytes make_hdd(const Bytes& disk, const HardDiskGeometry& g) {
  Bytes image(0xDC, 0);
  std::memcpy(image.data(), "VHD1.00", 7);
  // Whole mebibytes, rounded down; the sector count at 94h is the finer measure.
  put16(image, 0x8C, static_cast<uint32_t>(disk.size() >> 20));
  put16(image, 0x8E, g.sector_bytes);
  image[0x90] = static_cast<uint8_t>(g.sectors);
  image[0x91] = static_cast<uint8_t>(g.heads);
  put16(image, 0x92, g.cylinders);
  put32(image, 0x94, static_cast<uint32_t>(disk.size() / g.sector_bytes));
  append(image, disk.data(), disk.size());
  return image;
}

Bytes make_vhd(const Bytes& disk, const HardDiskGeometry& g) {
  // The disk comes first and the 512-byte block goes at the end, so disk offsets need no shift.
  // Its numbers are big-endian, unlike the other containers here.
  Bytes image = disk;
  Bytes footer(512, 0);
  std::memcpy(footer.data(), "conectix", 8);
  put_be16(footer, 0x38, g.cylinders);
  footer[0x3A] = static_cast<uint8_t>(g.heads);
  footer[0x3B] = static_cast<uint8_t>(g.sectors);
  put_be16(footer, 0x3C, 0);
  put_be16(footer, 0x3E, 2);
  append(image, footer.data(), footer.size());
  return image;
}

}  // namespace kavro::test
