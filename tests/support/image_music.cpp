/*
 * Builds one fixed tree of music files and predicts, from that tree alone, the text a reader of an
 * image should give. music_tree fixes names, sizes, attributes and flags, and its contents depend
 * only on the seed. expected_listing walks a tree through list_folder, while music_floppy hands
 * the same tree to build_fat, so equal seeds make image and listing comparable.
 */
#include "support/image_music.h"

#include <cstdio>

namespace kavro::test {

const char kMusicLabel[] = "\x89\xB9\x8A\x79" "DISK";  // 音楽DISK

namespace {

// This is 32-bit FNV-1a: xor comes before the multiplication, which wraps modulo 2^32. Empty data
// leaves the starting value, printed as 811C9DC5.
std::string hash_text(const Bytes& data) {
  uint32_t hash = 2166136261u;
  for (uint8_t b : data) hash = (hash ^ b) * 16777619u;
  char text[16];
  std::snprintf(text, sizeof text, "%08X", hash);
  return text;
}

void list_folder(const ImageFolder& folder, const std::string& path, const std::string& mark, const std::string& label,
                 std::string& text) {
  for (const ImageFile& file : folder.files) {
    if (file.deleted) continue;
    char attribute[8];
    std::snprintf(attribute, sizeof attribute, "%02X", file.attribute);
    text += mark + path + file.name + " " + std::to_string(file.data.size()) + " " + attribute + " [" + label +
            "] = " + hash_text(file.data) + "\n";
  }
  for (const ImageFolder& sub : folder.folders) list_folder(sub, path + sub.name + "/", mark, label, text);
}

}  // namespace

ImageFolder music_tree(uint32_t seed) {
  ImageFolder root;
  root.files.push_back({"SONG1.MID", song_bytes(seed, 5000)});
  root.files.push_back({"\xE5\x91\x8B\xC8.MID", song_bytes(seed + 1, 1500)});  // 吟曲.MID: written with 05h
  root.files.push_back({"GONE.MID", song_bytes(seed + 2, 800), 0x20, true});
  root.files.push_back({"HIDDEN.MID", song_bytes(seed + 3, 300), 0x22});
  root.files.push_back({"LONGNA~1.MID", song_bytes(seed + 4, 2100), 0x20, false, true});
  ImageFolder songs;
  songs.name = "SONGS";
  songs.files.push_back({"\x8B\xC8\x82\x50.MUS", song_bytes(seed + 5, 3000)});  // 曲１.MUS
  ImageFolder old;
  old.name = "OLD";
  old.files.push_back({"EMPTY.MID", {}});
  old.files.push_back({"B.RCP", song_bytes(seed + 6, 2100)});
  // The folder is copied here, so its files must be in place first.
  songs.folders.push_back(old);
  root.folders.push_back(songs);
  ImageFolder empty;
  empty.name = "\x83\x7D\x83\x8A";  // マリ
  root.folders.push_back(empty);
  return root;
}

std::string expected_listing(const ImageFolder& tree, const std::string& mark, const std::string& label) {
  std::string text;
  list_folder(tree, "/", mark, label, text);
  return text;
}

Bytes music_floppy(uint32_t seed, const std::string& label) {
  FatSpec layout = floppy_2hd();
  layout.label = label;
  return build_fat(layout, music_tree(seed));
}

}  // namespace kavro::test
