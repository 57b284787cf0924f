// One libarchive reader over a platform::File: the callbacks that feed it
// (read, seek, skip over the File, never a path), the formats each kind
// enables, and the locale the library converts names in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

struct archive;

namespace kavro::archive {

// The library's formats and filters a kind lets it bid with, and the
// options of the formats that keep raw name bytes (see LocaleScope; null
// for the others). Each kind's row (archive_container.cpp) holds its own.
struct Family {
  int (*enable)(struct ::archive*);
  const char* options;
};

// A ZIP read forward from a local header, as a stream: the one entry that
// begins there, or every entry after it when the central directory cannot
// be read.
extern const Family kZipLocal;

// The bytes the read callback hands the library at a time. The library
// inflates all the input it has at hand into its own buffer (up to 256 KiB)
// at the first read of an entry: a small block keeps that to about what the
// title reading asks for.
constexpr size_t kReadBlock = 8192;

// The file a reader reads, from `base` on, and the block it reads into; the
// file stays with the container across restarts of the reader. Two readers
// may share the file (a ZIP entry read again from its local header while
// the container's reader waits in the entry): each read positions the file
// at its own source's place first.
struct Source {
  platform::File* file = nullptr;
  uint64_t base = 0;      // the reader's first byte in the file
  uint64_t position = 0;  // from `base`, as the library's seeks need it
  uint8_t block[kReadBlock];
};

// Names reach us in UTF-8 whatever the host's locale (UTF-16 names of 7z,
// CAB and Joliet, ZIP names flagged UTF-8); for the formats that keep raw
// bytes (ZIP without the flag, RAR without its Unicode name) the library is
// told the bytes are ISO-8859-1, which maps each byte to one code point, so
// that the bytes come back unchanged (entry_name.h).
class LocaleScope {
 public:
  LocaleScope();
  ~LocaleScope();
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  void* previous_;
};

struct ReaderDeleter {
  void operator()(struct ::archive* reader) const;
};
using Reader = std::unique_ptr<struct ::archive, ReaderDeleter>;

// A reader over `source` from its base, with the formats of `family`;
// null with `reason` when the library refuses the file. Call inside a
// LocaleScope.
Reader open_reader(Source& source, const Family& family, std::string& reason);

// The library's text for the reader's last error, or `fallback`.
std::string reader_error(struct ::archive* reader, const char* fallback);

}  // namespace kavro::archive
