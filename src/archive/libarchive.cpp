#include "archive/libarchive.h"

#include <dlfcn.h>

namespace kavro::archive {

namespace {

// The library's soname since its 3.0 series, then the development link.
constexpr const char* kLibraryNames[] = {"libarchive.so.13", "libarchive.so"};

LibArchive library;
std::string load_failure;  // why the one attempt failed

bool load(std::string& reason) {
  void* handle = nullptr;
  for (const char* name : kLibraryNames) {
    if ((handle = dlopen(name, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
  }
  if (handle == nullptr) {
    const char* why = dlerror();
    reason = std::string("libarchive cannot be loaded: ") + (why ? why : "not found");
    return false;
  }
  bool complete = true;
#define KAVRO_LIBARCHIVE_RESOLVE(name)                                                   \
  library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));             \
  if (library.name == nullptr && complete) {                                             \
    complete = false;                                                                    \
    reason = "libarchive cannot be loaded: it has no " #name;                            \
  }
  KAVRO_LIBARCHIVE_CALLS(KAVRO_LIBARCHIVE_RESOLVE)
#undef KAVRO_LIBARCHIVE_RESOLVE
  return complete;
}

}  // namespace

bool load_libarchive(std::string& reason) {
  // Loaded once for the run; a failure is not tried again for every archive.
  static const bool ok = load(load_failure);
  if (!ok) reason = load_failure;
  return ok;
}

const LibArchive& la() { return library; }

}  // namespace kavro::archive
