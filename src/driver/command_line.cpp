#include "driver/command_line.h"

#include <cstring>

#include "platform/dos_name.h"
#include "platform/platform.h"
#include "platform/sjis.h"
#include "platform/text_stream.h"
#include "platform/utf8_output.h"
#include "run/run_state.h"
#include "text/messages.h"
#include "text/text.h"

namespace kavro::driver {


namespace {

// Shift_JIS bytes; the readable form stands beside each. The dots of the
// usage text are the half-width middle dot A5h.
enum TextIndex {
  kUsageFirst,
  kUsageCount = 13,
  kTextSearchPath = kUsageFirst + kUsageCount,
  kTextTarget,
  kTextUsageUtf8,
  kTextCount
};
// The --utf8 line stands before the help line, and only in converted output:
// the usage text that is not converted stays byte for byte as it is.
constexpr int kUsageHelpLine = kUsageFirst + 11;
const char* const kTexts[kTextCount] = {
    "USAGE : KAVRO [ options ] path\n",
    "Commands         * = default\n",
    "  -Oxxxx \xA5\xA5\xA5\xA5\xA5\xA5\xA5 \x8Fo\x97\xCD\x83t\x83@\x83" "C\x83\x8B\x96\xBC(\x96\xB3\x8Ew"
    "\x92\xE8\x82\xC5\x89\xE6\x96\xCA\x8Fo\x97\xCD)\n",  //   -Oxxxx ･･･････ 出力ファイル名(無指定で画面出力)\n
    "  -Fn \xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5 \x8Fo\x97\xCD\x83t\x83H\x81[\x83}\x83" "b\x83g\x8C`"
    "\x8E\xAE\n",                                                            //   -Fn ･･････････ 出力フォーマット形式\n
    "    1 = \x83I\x83\x8A\x83W\x83i\x83\x8B(*)\n",                          //     1 = オリジナル(*)\n
    "    2 = \x83^\x83u\x8B\xE6\x90\xD8\x82\xE8\n",                          //     2 = タブ区切り\n
    "    3 = \x83J\x83\x93\x83}\x8B\xE6\x90\xD8\x82\xE8\n",                  //     3 = カンマ区切り\n
    "  -C \xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5 \x98g\x82\xF0\x82X\x82W\x8Cr\x90\xFC\x82\xC5"
    "\x8Fo\x97\xCD\n",                                                       //   -C ･･･････････ 枠を９８罫線で出力\n
    "  -N \xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5 \x96\xA2\x8D\x80\x96\xDA\x82\xC5\x8B\xF3\x94"
    "\x92\n",                                                                //   -N ･･･････････ 未項目で空白\n
    "  -E \xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5 \x8Ag\x92\xA3\x8Eq\x82\xF0\x8C\x8B\x8D\x87\n",  //   -E ･･･････････ 拡張子を結合\n
    "  -S \xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5 \x83T\x83u\x83" "f\x83" "B\x83\x8C\x83N\x83g"
    "\x83\x8A\x82\xF0\x8A\xDC\x82\xDE\n",                                    //   -S ･･･････････ サブディレクトリを含む\n
    "  -H(?) \xA5\xA5\xA5\xA5\xA5\xA5\xA5\xA5 \x83w\x83\x8B\x83v\n",         //   -H(?) ････････ ヘルプ\n
    "path : \x92T\x8D\xF5\x83p\x83X\x82\xF0\x8Ew\x92\xE8\n\n",               // path : 探索パスを指定\n\n
    "\x8C\x9F\x8D\xF5\x83p\x83X     : %s\n",                                 // 検索パス     : %s\n
    "\x91\xCE\x8F\xDB\x83t\x83@\x83" "C\x83\x8B : %s\n",                     // 対象ファイル : %s\n
    "  --utf8 \xA5\xA5\xA5\xA5\xA5\xA5\xA5 UTF-8\x82\xC5\x8Fo\x97\xCD\n",  //   --utf8 ･･･････ UTF-8で出力\n
};

// The search pattern keeps the 8.3 shape of the directory search.
constexpr size_t kNameCharacters = 8;
constexpr size_t kExtensionCharacters = 4;  // the dot and three
constexpr size_t kLabelCharacters = 11;
constexpr size_t kLabelNameCharacters = 8;

struct PathParts {
  std::string directory;
  std::string name;
  std::string extension;
};

[[noreturn]] void usage_and_exit() {
  print_usage();
  platform::exit_process(text::kUsageExitStatus);
}

// Every absolute POSIX path begins with "/", so "/" introduces an option only
// in the two-character form (/S, /h, /?).
bool is_option(const char* argument) {
  if (argument[0] == '-') return true;
  return argument[0] == '/' && argument[1] != '\0' && argument[2] == '\0';
}

// Given before the path; the letter scan passes it over, since its second
// character is not a letter.
bool is_utf8_option(const char* argument) { return platform::dos_equal(argument, "--utf8"); }

// Splits the path argument: the directory up to the last separator ("/" or a
// backslash that is not the second byte of a double-byte character), written
// with "/" throughout; then name and extension at the last dot.
PathParts split_path(const char* argument) {
  while (*argument == ' ') ++argument;
  std::string text = argument;
  size_t directory_end = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (i + 1 < text.size() && platform::is_sjis_pair(c, static_cast<unsigned char>(text[i + 1]))) {
      ++i;
      continue;
    }
    if (c == '/' || c == '\\') {
      text[i] = '/';
      directory_end = i + 1;
    }
  }
  PathParts parts;
  parts.directory = text.substr(0, directory_end);
  std::string rest = text.substr(directory_end);
  if (rest == "." || rest == "..") {
    parts.directory += rest;
    return parts;
  }
  platform::NameParts split = platform::split_at_last_dot(rest);
  parts.name = split.base.substr(0, kNameCharacters);
  parts.extension = split.extension.substr(0, kExtensionCharacters);
  return parts;
}

// The directory of a path without one: the current directory, absolute.
std::string current_directory() {
  std::string directory;
  // A current directory the system cannot tell (removed, say) is searched
  // as "./", never replaced by the root.
  if (!platform::file_system().current_directory(0, directory)) return "./";
  directory.insert(directory.begin(), '/');
  return platform::host_path_to_sjis(directory);
}

void write_label_line(const std::string& directory) {
  std::string label;
  if (read_volume_label(0, directory, label)) {
    run::volume_label = label;
    text::show_label_line(label);
    return;
  }
  run::volume_label = text::missing_label();
  text::show_label_line("");
}

void resolve_search_target(const char* argument) {
  // Names are Shift_JIS to the program, as the directory search presents them.
  PathParts parts = split_path(platform::host_path_to_sjis(argument).c_str());
  if (parts.directory.empty()) parts.directory = current_directory();
  if (parts.directory.back() != '/') parts.directory += '/';
  write_label_line(parts.directory);
  // The names are shown and searched upper-cased, as on DOS; the platform
  // keeps the host spelling of the directory.
  platform::file_system().remember_directory(parts.directory);
  run::search_path = platform::dos_upper_name(parts.directory);
  run::search_pattern = platform::dos_upper_name(parts.name + parts.extension);
  platform::write_stderr(text::format_text(kTexts[kTextSearchPath], {text::outside_text(run::search_path)}));
  platform::write_stderr(text::format_text(kTexts[kTextTarget], {text::outside_text(run::search_pattern)}));
}

void apply_option(const char* argument) {
  char letter = platform::dos_upper(argument[1]);
  if (letter == 'H' || letter == '?') usage_and_exit();
  if (letter < 'A' || letter > 'Z') return;
  switch (letter) {
    case 'O':
      run::run_settings.flags |= run::kOutputToFile;
      run::run_settings.output_file_name = argument + 2;
      if (run::run_settings.output_file_name.empty()) usage_and_exit();
      break;
    case 'C': run::run_settings.flags |= run::kRuledBox; break;
    case 'N': run::run_settings.flags |= run::kBlankMissing; break;
    case 'E': run::run_settings.flags |= run::kJoinExtension; break;
    case 'S': run::run_settings.flags |= run::kIncludeSubdirectories; break;
    case 'T': apply_extension_remap(argument); break;
    case 'F':
      // -F1 and -F4 (no fourth listing exists) leave the format as it was.
      if (argument[2] == '2') run::run_settings.set_listing_format(run::kTabListing);
      if (argument[2] == '3') run::run_settings.set_listing_format(run::kCommaListing);
      break;
    default: break;
  }
}

}  // namespace

int parse_command_line(int argc, char** argv) {
  if (argc < 2) usage_and_exit();
  run::run_settings.flags = 0;
  for (int i = 1; i < argc; ++i) {
    if (!is_option(argv[i])) {
      // An empty path (a script's unset variable) names no path: listing
      // the current folder, or the path after it, would answer a question
      // nobody asked.
      if (argv[i][0] == '\0') usage_and_exit();
      resolve_search_target(argv[i]);
      return 0;
    }
    apply_option(argv[i]);
  }
  usage_and_exit();
}

bool utf8_output_requested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!is_option(argv[i])) return false;
    if (is_utf8_option(argv[i])) return true;
  }
  return false;
}

void print_usage() {
  for (int line = kUsageFirst; line < kUsageFirst + kUsageCount; ++line) {
    if (line == kUsageHelpLine && platform::utf8_output_active()) platform::write_stderr(kTexts[kTextUsageUtf8]);
    platform::write_stderr(kTexts[line]);
  }
  platform::write_stderr(text::kCursorOn);
}

bool read_volume_label(int drive, const std::string& directory, std::string& label) {
  platform::FileSystem& host = platform::file_system();
  if (drive == 0) drive = host.current_drive();
  std::string search = drive > 0 ? std::string(1, static_cast<char>('@' + drive)) + ":/*.*" : directory + "*.*";
  platform::SearchRecord record;
  if (!host.find_first(search, platform::kAttrVolumeLabel, record)) return false;
  const std::string& name = record.found.name;
  // The label comes as an 8.3 name: the dot at the ninth place is not part of it.
  label = name.size() > kLabelNameCharacters
              ? name.substr(0, kLabelNameCharacters) + name.substr(kLabelNameCharacters + 1)
              : name;
  if (label.size() > kLabelCharacters) label.resize(kLabelCharacters);
  return true;
}

std::span<const char* const> command_line_texts() { return kTexts; }

}  // namespace kavro::driver
