#include "image/image_formats.h"

namespace kavro::image {

const ImageFormat* const image_formats[] = {
    &kNfdR0Format, &kNfdR1Format, &kFddFormat, &kNhdFormat, &kSlhFormat, &kHddFormat, &kVhdFormat,
    &kFdiFormat,   &kHdiFormat,   &kD88Format, &kDcpFormat, &kDipFormat, &kThdFormat, &kRawFormat,
};
const size_t image_format_count = sizeof image_formats / sizeof image_formats[0];

const container::Kind image_kinds[] = {
    {"NFD", kNfdR0Format.probe, open_format<kNfdR0Format>},
    {"NFD", kNfdR1Format.probe, open_format<kNfdR1Format>},
    {"FDD", kFddFormat.probe, open_format<kFddFormat>},
    {"NHD", kNhdFormat.probe, open_format<kNhdFormat>},
    {"SLH", kSlhFormat.probe, open_format<kSlhFormat>},
    {"HDD", kHddFormat.probe, open_format<kHddFormat>},
    {"VHD", kVhdFormat.probe, open_format<kVhdFormat>},
    {"FDI", kFdiFormat.probe, open_format<kFdiFormat>},
    {"HDI", kHdiFormat.probe, open_format<kHdiFormat>},
    {"D88", kD88Format.probe, open_format<kD88Format>},
    {"DCP", kDcpFormat.probe, open_format<kDcpFormat>},
    {"DIP", kDipFormat.probe, open_format<kDipFormat>},
    {"THD", kThdFormat.probe, open_format<kThdFormat>},
    {"raw disk", kRawFormat.probe, open_format<kRawFormat>},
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
