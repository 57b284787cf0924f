// The input as a plain file: every row of the format table reads its magic
// and its title by the row's rule (fixed offset, pattern, a place the file
// stores, a tagged line, PMD's memo chain) over it, then the plain-file
// cataloguer tests the rows under a name of each extension of the table and
// lists what it accepts, in every listing form.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/catalogue.h"
#include "formats/file_byte_source.h"
#include "formats/format_table.h"
#include "formats/title.h"
#include "run/run_state.h"
#include "support/fuzz_check.h"
#include "support/fuzz_platform.h"

namespace {

constexpr char kPath[] = "/fuzz/FILE";
// One name for each extension of the table, so that every row is reached;
// "DUMY.TXT" reaches the spare rows.
std::vector<std::string> names_of_every_row() {
  std::vector<std::string> names;
  for (const kavro::formats::FormatEntry& row : kavro::formats::format_table) {
    std::string extension(row.extension, strnlen(row.extension, kavro::formats::kExtensionSize));
    std::string name = extension[0] == '.' ? "SONG" + extension : extension + ".TXT";
    bool known = false;
    for (const std::string& n : names) known = known || n == name;
    if (!known) names.push_back(name);
  }
  return names;
}
// Flags that change what the writers do with the texts.
const uint16_t kFlagSets[] = {0, kavro::run::kRuledBox | kavro::run::kBlankMissing,
                              kavro::run::kJoinExtension};

std::unique_ptr<kavro::formats::FileByteSource> open_source(kavro::fuzz::MemoryPlatform& platform) {
  std::string reason;
  auto file = platform.open_read(kPath, reason);
  FUZZ_CHECK(file != nullptr);
  return std::make_unique<kavro::formats::FileByteSource>(std::move(file));
}

// The same file with no bytes ever at hand: every search goes byte by byte,
// and must find what the searches over the buffered blocks find.
class BytewiseSource final : public kavro::formats::ByteSource {
 public:
  explicit BytewiseSource(kavro::formats::ByteSource& source) : source_(source) {}
  int next_byte() override { return source_.next_byte(); }
  void seek_to(uint32_t offset) override { source_.seek_to(offset); }
  uint32_t tell() override { return source_.tell(); }

 private:
  kavro::formats::ByteSource& source_;
};

// A field text is at most 80 characters, terminated within its buffer.
void check_text(const char* text) { FUZZ_CHECK(memchr(text, 0, kavro::formats::kFieldSize) != nullptr); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavro;
  static fuzz::MemoryPlatform* platform = new fuzz::MemoryPlatform;
  platform->add_file(kPath, data, size);

  auto source = open_source(*platform);
  for (const formats::FormatEntry& row : formats::format_table) {
    char field[formats::kFieldSize] = {};
    char detail[formats::kFieldSize] = {};
    formats::read_row_field(*source, field, row, formats::RowField::kMagic);
    check_text(field);
    int found = formats::read_row_title(*source, field, row, detail);
    FUZZ_CHECK(found == formats::kTitleFound || found == formats::kTitleMissing);
    FUZZ_CHECK(found == formats::kTitleFound || field[0] == '\0');
    check_text(field);
    check_text(detail);
    char bytewise_field[formats::kFieldSize] = {};
    char bytewise_detail[formats::kFieldSize] = {};
    auto plain = open_source(*platform);
    BytewiseSource bytewise(*plain);
    FUZZ_CHECK(formats::read_row_title(bytewise, bytewise_field, row, bytewise_detail) == found);
    FUZZ_CHECK(std::strcmp(bytewise_field, field) == 0);
    FUZZ_CHECK(std::strcmp(bytewise_detail, detail) == 0);
  }

  formats::CatalogueWork* work = formats::create_catalogue_work();
  FUZZ_CHECK(work != nullptr);
  run::current_dir_path = "/fuzz/";
  static const std::vector<std::string> names = names_of_every_row();
  int n = 0;
  for (const std::string& name : names) {
    run::run_settings.flags = kFlagSets[n % 3];
    run::run_settings.set_listing_format(n % 3);
    ++n;
    auto named = open_source(*platform);
    int written = formats::catalogue_source(*work, *named, name, "", static_cast<uint64_t>(size), false,
                                            "(no label)");
    FUZZ_CHECK(written == 0 || written == 1);
  }
  formats::release_catalogue_work(work);
  run::run_settings = run::RunSettings();
  return 0;
}
