// The listing's input record: one recognised file or member, as the
// cataloguers fill it and the writers receive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kavro::listing {

constexpr size_t kTitleChars = 80;
constexpr size_t kFamilyChars = 26;
constexpr size_t kInfoChars = 45;
constexpr size_t kLabelChars = 12;

// One container on the way from the host file to an entry inside it.
struct ChainLink {
  std::string name;  // the container's whole name as the location shows it
  std::string kind;  // "LHA", "ZIP", "D88", "HDI"...
  int volume = 0;     // the disk of a multi-disk image, 1-based; 0: none
  int partition = 0;  // the hard-disk partition, 1-based; 0: none
};

// One recognised file or member as a listing writer receives it. The names
// refer to the caller's texts for the length of the call and are kept whole:
// host names can be longer than any DOS name, and the writers take the 8.3
// parts they show from them.
struct CatalogueEntry {
  std::string_view name;      // file or member name
  // Where the file lies, as the listing writes it: the directory walked,
  // then for a file inside containers each container's name and the folder
  // inside it ("MUSIC/SONGS.LZH", "DL/PACK.ZIP/DISK1.D88:/SONGS/").
  std::string_view location;
  uint64_t size;                  // the file's size, or the member's unpacked size
  char title[kTitleChars + 1];
  char family_name[kFamilyChars + 1];
  char info[kInfoChars + 1];
  char label[kLabelChars + 1];
  uint16_t in_archive;  // 0 plain file, 1 a file inside a container
  // The containers from the host file inward (empty for a plain host file),
  // and the host file itself as the walk names it: the JSON listing's own.
  std::span<const ChainLink> chain;
  std::string_view host_file;
};

}  // namespace kavro::listing
