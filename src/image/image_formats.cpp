#include "image/image_formats.h"

namespace kavro::image {

const ImageFormat* const image_formats[] = {
    &kNfdR0Format, &kNfdR1Format, &kFddFormat, &kNhdFormat, &kSlhFormat, &kHddFormat, &kVhdFormat,
    &kFdiFormat,   &kHdiFormat,   &kD88Format, &kDcpFormat, &kDipFormat, &kThdFormat, &kRawFormat,
};
const size_t image_format_count = sizeof image_formats / sizeof image_formats[0];

const container::Kind image_kinds[] = {
    kNfdR0Kind, kNfdR1Kind, kFddKind, kNhdKind, kSlhKind, kHddKind, kVhdKind,
    kFdiKind,   kHdiKind,   kD88Kind, kDcpKind, kDipKind, kThdKind, kRawKind,
};
const size_t image_kind_count = sizeof image_kinds / sizeof image_kinds[0];
static_assert(sizeof image_kinds / sizeof image_kinds[0] == sizeof image_formats / sizeof image_formats[0]);

const ImageFormat* probe_image(platform::File& file) {
  for (const ImageFormat* format : image_formats) {
    if (format->probe(file)) return format;
  }
  return nullptr;
}

}  // namespace kavro::image
