/*
 * Holds the ordered table of formats and derives the container kinds from it. probe_image walks
 * the same table and stops at the first probe that accepts the file, so the order of the rows
 * decides between formats.
 */
#include "image/image_formats.h"

#include <array>
#include <iterator>

namespace kavro::image {

const ImageFormat* const image_formats[] = {
    &kNfdR0Format, &kNfdR1Format, &kFddFormat, &kNhdFormat, &kSlhFormat, &kHddFormat, &kFdiFormat,
    &kHdiFormat,   &kD88Format,   &kDcpFormat, &kDipFormat, &kThdFormat, &kVhdFormat, &kRawFormat,
};
// Counted from the table, so a new row also resizes the array of kinds.
const size_t image_format_count = std::size(image_formats);

namespace {

std::array<container::Kind, image_format_count> kinds_of_formats() {
  std::array<container::Kind, image_format_count> kinds{};
  for (size_t i = 0; i < image_format_count; ++i) kinds[i] = image_formats[i]->kind;
  return kinds;
}

const std::array<container::Kind, image_format_count> format_kinds = kinds_of_formats();

}  // namespace

// Points into format_kinds, which has static storage, so the rows can be used without copying
// them.
const container::Kind* const image_kinds = format_kinds.data();
const size_t image_kind_count = image_format_count;

const ImageFormat* probe_image(platform::File& file) {
  for (const ImageFormat* format : image_formats) {
    if (format->kind.probe(file)) return format;
  }
  return nullptr;
}

}  // namespace kavro::image
