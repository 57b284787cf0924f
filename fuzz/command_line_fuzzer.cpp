// The input as a command line: split at its NUL bytes into the arguments
// of parse_command_line, whose paths point into a scratch directory of a
// few music files, an archive and subdirectories. When the search target
// lies inside the scratch directory, the walk and the catalogue run over it
// too. The usage text and the fatal messages end the run through
// exit_process, which the platform here turns into a return to the target.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "formats/format_table.h"
#include "run/run_state.h"
#include "scan/walk.h"
#include "support/fuzz_check.h"
#include "support/fuzz_platform.h"

namespace {

constexpr size_t kMostArguments = 32;
constexpr size_t kLongestArgument = 600;

std::string scratch;
std::string scratch_upper;
kavro::formats::FormatTable pristine_table;
kavro::fuzz::HostPlatform* host = nullptr;

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

void write_file(const std::string& relative, const std::string& bytes) {
  std::string path = scratch + "/" + relative;
  FILE* out = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(out != nullptr);
  FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size());
  FUZZ_CHECK(std::fclose(out) == 0);
}

std::string midi_with_title(const std::string& title) {
  std::string track = std::string("\x00\xff\x03", 3) + static_cast<char>(title.size()) + title +
                      std::string("\x00\xff\x2f\x00", 4);
  std::string size = {0, 0, 0, static_cast<char>(track.size())};
  return std::string("MThd\x00\x00\x00\x06\x00\x01\x00\x01\x01\xe0", 14) + "MTrk" + size + track;
}

// An archive of one stored member.
std::string archive_of(const std::string& name, const std::string& data) {
  std::string header(22, '\0');
  header[0] = static_cast<char>(22 + name.size());
  header.replace(2, 5, "-lh0-");
  for (int i = 0; i < 4; ++i) {
    header[7 + i] = static_cast<char>(data.size() >> (8 * i));
    header[11 + i] = static_cast<char>(data.size() >> (8 * i));
  }
  header[19] = 0x20;
  header[21] = static_cast<char>(name.size());
  return header + name + std::string(2, '\0') + data + std::string(1, '\0');
}

void make_scratch() {
  char pattern[] = "/tmp/kavro-fuzz-XXXXXX";
  FUZZ_CHECK(mkdtemp(pattern) != nullptr);
  scratch = pattern;
  scratch_upper = upper(scratch);
  FUZZ_CHECK(mkdir((scratch + "/music").c_str(), 0755) == 0);
  FUZZ_CHECK(mkdir((scratch + "/music/Deep").c_str(), 0755) == 0);
  FUZZ_CHECK(mkdir((scratch + "/Sub Dir").c_str(), 0755) == 0);
  write_file("SONG.MID", midi_with_title("Top"));
  write_file("music/song.mid", midi_with_title("Lower"));
  write_file("music/Deep/SONGS.LZH", archive_of("IN.MID", midi_with_title("Inside")));
  write_file("music/BALLAD.SNG", std::string("BALLADE SONG Ver. 2.00 \x00\x00", 25) + "Title\r" + std::string(40, ' '));
  write_file("Sub Dir/RC.RCP", "RCM-PC98V2.0" + std::string(20, '\0') + "Recomposer title");
  write_file("Sub Dir/README.DOC", "not music");
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

void remove_scratch() { nftw(scratch.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_scratch();
  std::atexit(remove_scratch);
  FUZZ_CHECK(chdir(scratch.c_str()) == 0);
  pristine_table = kavro::formats::format_table;
  host = new kavro::fuzz::HostPlatform;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavro;
  std::vector<std::string> arguments{"kavro"};
  std::string current;
  for (size_t i = 0; i <= size && arguments.size() <= kMostArguments; ++i) {
    if (i == size || data[i] == 0) {
      // A path that names the root of the host goes into the scratch
      // directory instead; two-character arguments such as /S are options.
      if (current.size() > 2 && current[0] == '/') current = scratch + current;
      arguments.push_back(current.substr(0, kLongestArgument));
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  run::run_settings = run::RunSettings();
  run::search_path.clear();
  run::search_pattern.clear();
  run::volume_label.clear();
  formats::format_table = pristine_table;
  run::total_files = 0;
  run::current_dir_path.clear();
  try {
    if (driver::parse_command_line(static_cast<int>(argv.size() - 1), argv.data()) == 0) {
      FUZZ_CHECK(run::run_settings.listing_format() <= run::kCommaListing);
      FUZZ_CHECK(!run::search_path.empty() && run::search_path.back() == '/');
      const std::string& path = run::search_path;
      bool inside = path.rfind(scratch_upper + "/", 0) == 0 || path[0] != '/';
      if (inside && path.find("..") == std::string::npos) scan::run_scan();
    }
  } catch (const fuzz::ProcessExit& exit) {
    FUZZ_CHECK(exit.status == 1);
  }
  return 0;
}
