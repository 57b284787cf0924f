/*
 * Opens a libarchive reader whose bytes come from a Source through two callbacks, one that reads a
 * block and one that moves the position. open_reader rewinds the source, loads the library,
 * enables the family's formats and then opens, at which point the library starts calling back.
 * Both callbacks work on the Source's own position, counted from its base, so the Source must
 * outlive the reader and stay at its address.
 */
#include "archive/archive_reader.h"

#include <locale.h>

#include "archive/libarchive.h"

namespace kavro::archive {

namespace {

la_ssize_t read_callback(struct ::archive*, void* data, const void** buffer) {
  Source& source = *static_cast<Source*>(data);
  *buffer = source.block;
  // Another reader may have moved the shared file since the last block, so its position is set
  // anew before each read.
  if (!source.file->seek(source.base + source.position)) return -1;
  const size_t n = source.file->read(source.block, kReadBlock);
  source.position += n;
  std::string reason;
  // Zero bytes mean the end to the library; only a failed file turns them into an error.
  if (n == 0 && source.file->failed(reason)) return -1;
  return static_cast<la_ssize_t>(n);
}

// The library asks for the end of the file (the ZIP central directory), for
// absolute positions, and (without a skip callback) skips by a relative one;
// the File knows only absolute positions, so the source keeps its own.
la_int64_t seek_callback(struct ::archive*, void* data, la_int64_t offset, int whence) {
  Source& source = *static_cast<Source*>(data);
  const uint64_t file_size = source.file->size();
  // A file that ends before the base counts as empty, as the unsigned difference would wrap.
  const int64_t size = static_cast<int64_t>(file_size > source.base ? file_size - source.base : 0);
  const int64_t base = whence == SEEK_END ? size : whence == SEEK_CUR ? static_cast<int64_t>(source.position) : 0;
  // Bounding the offset first keeps the sum below from overflowing. With size 100, SEEK_END and
  // -22 give 78.
  if (offset > size || offset < -size) return ARCHIVE_FATAL;
  const int64_t target = base + offset;
  if (target < 0 || target > size) return ARCHIVE_FATAL;
  if (!source.file->seek(source.base + static_cast<uint64_t>(target))) return ARCHIVE_FATAL;
  source.position = static_cast<uint64_t>(target);
  return target;
}

locale_t utf8_locale() {
  // Made once and kept for the run; null where the host lacks this locale.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

int enable_zip_local(struct ::archive* a) { return la().archive_read_support_format_zip_streamable(a); }

}  // namespace

const Family kZipLocal = {enable_zip_local, "zip:hdrcharset=ISO-8859-1"};

LocaleScope::LocaleScope() : previous_(nullptr) {
  const locale_t locale = utf8_locale();
  // Without the locale, previous_ stays null and the destructor restores nothing.
  if (locale != static_cast<locale_t>(0)) previous_ = uselocale(locale);
}

LocaleScope::~LocaleScope() {
  if (previous_ != nullptr) uselocale(static_cast<locale_t>(previous_));
}

void ReaderDeleter::operator()(struct ::archive* reader) const { la().archive_read_free(reader); }

std::string reader_error(struct ::archive* reader, const char* fallback) {
  const char* text = reader ? la().archive_error_string(reader) : nullptr;
  return text && *text ? std::string(text) : std::string(fallback);
}

Reader open_reader(Source& source, const Family& family, std::string& reason) {
  source.position = 0;
  if (!source.file->seek(source.base)) {
    reason = "cannot position the file";
    return nullptr;
  }
  // Must precede every la() call here, as the pointers are null until then.
  if (!load_libarchive(reason)) return nullptr;
  Reader reader(la().archive_read_new());
  if (!reader) {
    reason = "not enough memory";
    return nullptr;
  }
  // A warning still lets the reader go on; only results below ARCHIVE_WARN refuse the family.
  if (family.enable(reader.get()) < ARCHIVE_WARN ||
      (family.options && la().archive_read_set_options(reader.get(), family.options) < ARCHIVE_WARN)) {
    reason = reader_error(reader.get(), "the library cannot read this kind");
    return nullptr;
  }
  struct ::archive* a = reader.get();
  la().archive_read_set_callback_data(a, &source);
  la().archive_read_set_read_callback(a, read_callback);
  la().archive_read_set_seek_callback(a, seek_callback);
  if (la().archive_read_open1(a) != ARCHIVE_OK) {
    reason = reader_error(a, "not an archive of this kind");
    return nullptr;
  }
  return reader;
}

}  // namespace kavro::archive
