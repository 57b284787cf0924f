#include "archive/archive_reader.h"

#include <locale.h>

#include "archive/libarchive.h"

namespace kavro::archive {

namespace {

la_ssize_t read_callback(struct ::archive*, void* data, const void** buffer) {
  Source& source = *static_cast<Source*>(data);
  *buffer = source.block;
  if (!source.file->seek(source.base + source.position)) return -1;
  const size_t n = source.file->read(source.block, kReadBlock);
  source.position += n;
  std::string reason;
  if (n == 0 && source.file->failed(reason)) return -1;
  return static_cast<la_ssize_t>(n);
}

// The library asks for the end of the file (the ZIP central directory), for
// absolute positions, and (without a skip callback) skips by a relative one;
// the File knows only absolute positions, so the source keeps its own.
la_int64_t seek_callback(struct ::archive*, void* data, la_int64_t offset, int whence) {
  Source& source = *static_cast<Source*>(data);
  const uint64_t file_size = source.file->size();
  const int64_t size = static_cast<int64_t>(file_size > source.base ? file_size - source.base : 0);
  const int64_t base = whence == SEEK_END ? size : whence == SEEK_CUR ? static_cast<int64_t>(source.position) : 0;
  if (offset > size || offset < -size) return ARCHIVE_FATAL;
  const int64_t target = base + offset;
  if (target < 0 || target > size) return ARCHIVE_FATAL;
  if (!source.file->seek(source.base + static_cast<uint64_t>(target))) return ARCHIVE_FATAL;
  source.position = static_cast<uint64_t>(target);
  return target;
}

struct FamilyRow {
  int (*enable)(struct ::archive*);
  // Options for the formats that keep raw name bytes (see LocaleScope).
  const char* options;
};

int enable_zip(struct ::archive* a) { return la().archive_read_support_format_zip_seekable(a); }
int enable_zip_local(struct ::archive* a) { return la().archive_read_support_format_zip_streamable(a); }
int enable_7zip(struct ::archive* a) { return la().archive_read_support_format_7zip(a); }
int enable_cab(struct ::archive* a) { return la().archive_read_support_format_cab(a); }
int enable_rar(struct ::archive* a) {
  if (la().archive_read_support_format_rar(a) != ARCHIVE_OK) return ARCHIVE_FATAL;
  return la().archive_read_support_format_rar5(a);
}
int enable_tar(struct ::archive* a) { return la().archive_read_support_format_tar(a); }
int enable_iso(struct ::archive* a) { return la().archive_read_support_format_iso9660(a); }
int enable_cpio(struct ::archive* a) { return la().archive_read_support_format_cpio(a); }
// A compressed file: a tar or cpio inside is read as such; anything else is
// the one entry of the raw format, which the cataloguer looks into in turn.
int enable_compressed(struct ::archive* a) {
  int (*const steps[])(struct ::archive*) = {
      la().archive_read_support_filter_gzip, la().archive_read_support_filter_bzip2,
      la().archive_read_support_filter_xz,   la().archive_read_support_filter_lzma,
      la().archive_read_support_filter_zstd, la().archive_read_support_filter_compress,
      la().archive_read_support_format_tar,  la().archive_read_support_format_cpio,
      la().archive_read_support_format_raw,
  };
  for (auto step : steps) {
    // A filter built without its library is a warning: the others still work.
    if (step(a) < ARCHIVE_WARN) return ARCHIVE_FATAL;
  }
  return ARCHIVE_OK;
}

// Indexed by Family.
const FamilyRow family_rows[] = {
    {enable_zip, "zip:hdrcharset=ISO-8859-1"},
    {enable_7zip, nullptr},
    {enable_cab, nullptr},
    {enable_rar, "rar:hdrcharset=ISO-8859-1"},
    {enable_tar, nullptr},
    {enable_iso, nullptr},
    {enable_cpio, nullptr},
    {enable_compressed, nullptr},
    {enable_zip_local, "zip:hdrcharset=ISO-8859-1"},
};
static_assert(sizeof(family_rows) / sizeof(family_rows[0]) == static_cast<size_t>(Family::kZipLocal) + 1);

locale_t utf8_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

LocaleScope::LocaleScope() : previous_(nullptr) {
  const locale_t locale = utf8_locale();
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

Reader open_reader(Source& source, Family family, std::string& reason) {
  source.position = 0;
  if (!source.file->seek(source.base)) {
    reason = "cannot position the file";
    return nullptr;
  }
  if (!load_libarchive(reason)) return nullptr;
  Reader reader(la().archive_read_new());
  if (!reader) {
    reason = "not enough memory";
    return nullptr;
  }
  const FamilyRow& row = family_rows[static_cast<size_t>(family)];
  if (row.enable(reader.get()) < ARCHIVE_WARN ||
      (row.options && la().archive_read_set_options(reader.get(), row.options) < ARCHIVE_WARN)) {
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
