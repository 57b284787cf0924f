// The kind rows each reader folder makes of its own rows: every file takes
// its route through them in this order, so a row added or moved shows here.
#include <gtest/gtest.h>

#include <string>

#include "archive/archive_container.h"
#include "catalogue/kinds.h"
#include "image/image_formats.h"
#include "lha/decoder.h"
#include "lha/member_stream.h"

namespace kavro {
namespace {

// name, then S where the kind has a definite signature (and whether it is
// its probe: =), B where it is tried before the format rows.
std::string describe(const container::Kind& kind) {
  std::string text = kind.name;
  if (kind.signature != nullptr) text += kind.signature == kind.probe ? " S=" : " S";
  if (kind.before_rows) text += " B";
  return text + "\n";
}

TEST(KindRows, TheRouteTriesTheKindsInTheirFoldersOrder) {
  std::string got;
  for (const container::Kind& kind : catalogue::program_kinds()) {
    ASSERT_NE(kind.probe, nullptr) << kind.name;
    ASSERT_NE(kind.open, nullptr) << kind.name;
    got += describe(kind);
  }
  EXPECT_EQ(got,
            "LHA S B\n"
            "ZIP S\n7Z S\nCAB S\nRAR S\nTAR S\nISO\nCPIO\ncompressed file S\n"
            "NFD S=\nNFD S=\nFDD\nNHD S=\nSLH\nHDD\nFDI\nHDI\nD88\nDCP\nDIP\nTHD\nVHD\nraw disk\n");
}

TEST(KindRows, EachImageFormatCarriesItsKindInTheListsOrder) {
  ASSERT_EQ(image::image_kind_count, image::image_format_count);
  for (size_t i = 0; i < image::image_format_count; ++i) {
    const container::Kind& kind = image::image_kinds[i];
    const container::Kind& own = image::image_formats[i]->kind;
    EXPECT_STREQ(kind.name, own.name) << i;
    EXPECT_EQ(kind.probe, own.probe) << own.name;
    EXPECT_EQ(kind.open, own.open) << own.name;
    EXPECT_EQ(kind.signature, own.signature) << own.name;
  }
}

TEST(KindRows, EachMethodNamesItsDecoder) {
  const char* const stored[] = {"-lh0-", "-lz4-"};
  for (int i = 0; i < lha::kMethodCount; ++i) {
    const lha::MethodName& method = lha::method_names[i];
    EXPECT_EQ(lha::find_method(method.text), i) << method.text;
    EXPECT_EQ(lha::decode_methods[i], method.decode) << method.text;
    const bool is_stored = std::string(method.text) == stored[0] || std::string(method.text) == stored[1];
    EXPECT_EQ(method.decode == nullptr, is_stored) << method.text;
  }
}

}  // namespace
}  // namespace kavro
