#include "catalogue/kinds.h"

#include <array>
#include <cstddef>

#include "archive/archive_container.h"
#include "archive/archive_signature.h"
#include "image/image_formats.h"
#include "lha/lha_container.h"

namespace kavro::catalogue {

namespace {

// A new kind is one row in its own folder's list; none is named here.
const std::span<const container::Kind> kFolderLists[] = {
    lha::lha_kinds,
    std::span<const container::Kind>(archive::archive_kinds, archive::archive_kind_count),
    std::span<const container::Kind>(image::image_kinds, image::image_kind_count),
};

constexpr size_t kMaxKinds = 64;

struct KindTable {
  std::array<container::Kind, kMaxKinds> rows{};
  size_t count = 0;
};

KindTable gather() {
  KindTable table;
  for (std::span<const container::Kind> list : kFolderLists) {
    for (const container::Kind& kind : list) {
      if (table.count < kMaxKinds) table.rows[table.count++] = kind;
    }
  }
  return table;
}

const KindTable& gathered() {
  static const KindTable table = gather();
  return table;
}

std::span<const container::Kind> chosen_kinds;

std::span<const container::Kind> kinds() { return chosen_kinds.empty() ? program_kinds() : chosen_kinds; }

// A probe whose read failed is no verdict on the other kinds: a file whose
// last sector cannot be read may still be a disk image read from its start.
template <typename Test>
const container::Kind* first_kind(platform::File& file, Test test) {
  for (const container::Kind& kind : kinds()) {
    if (auto check = test(kind); check != nullptr && file.seek(0) && check(file)) return &kind;
  }
  return nullptr;
}

using Check = bool (*)(platform::File&);

}  // namespace

std::span<const container::Kind> program_kinds() {
  const KindTable& table = gathered();
  return std::span<const container::Kind>(table.rows.data(), table.count);
}

void set_container_kinds(std::span<const container::Kind> table) { chosen_kinds = table; }

const container::Kind* probe_before_rows(platform::File& file) {
  if (const container::Kind* kind = first_kind(file, [](const container::Kind& k) -> Check { return k.signature; }))
    return kind;
  const container::Kind* kind =
      first_kind(file, [](const container::Kind& k) -> Check { return k.before_rows ? k.probe : nullptr; });
  // What a scan found inside a file that carries another container's mark
  // (a ZIP's end record behind a program's stub) is that container's data.
  if (kind != nullptr && file.seek(0) && archive::has_definite_signature(file)) return nullptr;
  return kind;
}

const container::Kind* probe_after_rows(platform::File& file) {
  return first_kind(file, [](const container::Kind& k) -> Check {
    return k.before_rows || k.probe == k.signature ? nullptr : k.probe;
  });
}

}  // namespace kavro::catalogue
