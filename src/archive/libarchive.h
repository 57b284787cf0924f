// libarchive, loaded when the first container of its kinds is opened. The
// probes are the program's own, so a run that meets no such container never
// maps the library and the libraries it needs (about 2 MiB of resident
// memory when mapped), and keeps the footprint of a run without it.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>

// Every call of the library that the readers make.
#define KAVRO_LIBARCHIVE_CALLS(X)                                                                                 \
  X(archive_entry_filetype) X(archive_entry_hardlink) X(archive_entry_is_encrypted) X(archive_entry_pathname)     \
  X(archive_entry_pathname_utf8) X(archive_entry_size) X(archive_entry_size_is_set) X(archive_error_string)       \
  X(archive_filter_bytes) X(archive_format) X(archive_read_data) X(archive_read_free) X(archive_read_new)         \
  X(archive_read_next_header) X(archive_read_open1) X(archive_read_set_callback_data) X(archive_read_set_options) \
  X(archive_read_set_read_callback) X(archive_read_set_seek_callback) X(archive_read_support_filter_bzip2)        \
  X(archive_read_support_filter_compress) X(archive_read_support_filter_gzip)                                     \
  X(archive_read_support_filter_lzma) X(archive_read_support_filter_xz) X(archive_read_support_filter_zstd)       \
  X(archive_read_support_format_7zip) X(archive_read_support_format_cab) X(archive_read_support_format_cpio)      \
  X(archive_read_support_format_iso9660) X(archive_read_support_format_rar)                                       \
  X(archive_read_support_format_rar5) X(archive_read_support_format_raw) X(archive_read_support_format_tar)       \
  X(archive_read_support_format_zip_seekable) X(archive_read_support_format_zip_streamable)

namespace kavro::archive {

struct LibArchive {
#define KAVRO_LIBARCHIVE_POINTER(name) decltype(&::name) name = nullptr;
  KAVRO_LIBARCHIVE_CALLS(KAVRO_LIBARCHIVE_POINTER)
#undef KAVRO_LIBARCHIVE_POINTER
};

// Loads the library on the first call; false with `reason` (the loader's
// words) when it cannot be had.
bool load_libarchive(std::string& reason);
// The calls of the loaded library: only after load_libarchive succeeded.
const LibArchive& la();

}  // namespace kavro::archive
