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
  // The lines of the options that the usage text of -H leaves out: --help
  // shows them all, --utf8 among them.
  kTextHelpFirst,
  kTextHelpCount = 7,
  kTextIgnored = kTextHelpFirst + kTextHelpCount,
  kTextVersion,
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
    "  -q (--quiet) \xA5 \x8Co\x89\xDF\x95\x5C\x8E\xA6\x82\xF0\x8F\xC8\x82\xAD\n",  //   -q (--quiet) ･ 経過表示を省く\n
    "  -jN (--jobs=N) \x93\xAF\x8E\x9E\x82\xC9\x92\xB2\x82\xD7\x82\xE9\x83t\x83@\x83" "C\x83\x8B\x90\x94\n",  //   -jN (--jobs=N) 同時に調べるファイル数\n
    "  --output=xxxx\xA5 \x8Fo\x97\xCD\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x8D\xEC\x82\xE8\x92\xBC\x82\xB7\n",  //   --output=xxxx･ 出力ファイルを作り直す\n
    "  --json \xA5\xA5\xA5\xA5\xA5\xA5\xA5 JSON Lines \x82\xC5\x8Fo\x97\xCD\n",  //   --json ･･･････ JSON Lines で出力\n
    "  --sjis \xA5\xA5\xA5\xA5\xA5\xA5\xA5 \x83V\x83t\x83gJIS\x82\xC5\x8Fo\x97\xCD\n",  //   --sjis ･･･････ シフトJISで出力\n
    "  --help \xA5\xA5\xA5\xA5\xA5\xA5\xA5 \x83w\x83\x8B\x83v (\x95W\x8F\x80\x8Fo\x97\xCD)\n",  //   --help ･･･････ ヘルプ (標準出力)\n
    "  --version \xA5\xA5\xA5\xA5 \x94\xC5\x90\x94\x82\xF0\x95\x5C\x8E\xA6\n",  //   --version ････ 版数を表示\n
    "\x88\xF8\x90\x94\x82\xF0\x96\xB3\x8E\x8B\x82\xB5\x82\xDC\x82\xB7 : %s\n",  // 引数を無視します : %s\n
    "kavro %s (build %s)\n",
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

// True when `path` (without wildcards) names a folder that exists.
bool names_folder(const std::string& path) {
  if (path.find_first_of("*?") != std::string::npos) return false;
  platform::SearchRecord record;
  if (!platform::file_system().find_first(path, platform::kAttrAll, record)) return false;
  return (record.found.attribute & platform::kAttrDirectory) != 0;
}

constexpr char kEveryName[] = "*.*";

void resolve_search_target(const char* argument) {
  // Names are Shift_JIS to the program, as the directory search presents them.
  std::string path = platform::host_path_to_sjis(argument);
  // The leading spaces go, as they always did; a path of spaces alone keeps
  // its empty pattern, which matches nothing.
  const size_t start = path.find_first_not_of(' ');
  const bool names_something = start != std::string::npos;
  // A folder named without a file name (music, music/, .) is searched for
  // every name, as music/*.* is.
  if (names_something && names_folder(path.substr(start))) path += '/';
  PathParts parts = split_path(path.c_str());
  if (parts.directory.empty()) parts.directory = current_directory();
  if (parts.directory.back() != '/') parts.directory += '/';
  std::string pattern = parts.name + parts.extension;
  if (pattern.empty() && names_something) pattern = kEveryName;
  write_label_line(parts.directory);
  // The names are shown and searched upper-cased, as on DOS; the platform
  // keeps the host spelling of the directory.
  platform::file_system().remember_directory(parts.directory);
  run::search_path = platform::dos_upper_name(parts.directory);
  run::search_pattern = platform::dos_upper_name(pattern);
  platform::write_stderr(text::format_text(kTexts[kTextSearchPath], {text::outside_text(run::search_path)}));
  platform::write_stderr(text::format_text(kTexts[kTextTarget], {text::outside_text(run::search_pattern)}));
}

// What an option does beyond its flag bits, given the whole argument and the
// text after its letter or after its "=".
void apply_usage(const char*, const char*) { usage_and_exit(); }

void apply_remap(const char* argument, const char*) { apply_extension_remap(argument); }

void apply_output_name(const char*, const char* name) {
  run::run_settings.output_file_name = name;
  if (run::run_settings.output_file_name.empty()) usage_and_exit();
}

// -O appends; a later -O undoes an earlier --output=FILE, and the other way
// round.
void apply_append_output(const char* argument, const char* name) {
  run::run_settings.flags &= static_cast<uint16_t>(~run::kReplaceOutput);
  apply_output_name(argument, name);
}

void apply_format(const char*, const char* digit) {
  // -F1 and -F4 leave the format as it was (the JSON listing has its own
  // option).
  if (digit[0] == '2') run::run_settings.set_listing_format(run::kTabListing);
  if (digit[0] == '3') run::run_settings.set_listing_format(run::kCommaListing);
}

void apply_json(const char*, const char*) { run::run_settings.set_listing_format(run::kJsonListing); }

// The files catalogued at once: a number from 1 to kMostJobs, else the usage.
constexpr int kMostJobs = 64;
void apply_jobs(const char*, const char* number) {
  int jobs = 0;
  for (const char* digit = number; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9' || jobs > kMostJobs) usage_and_exit();
    jobs = jobs * 10 + (*digit - '0');
  }
  if (jobs < 1 || jobs > kMostJobs) usage_and_exit();
  run::run_settings.jobs = jobs;
}

// How an option is written: a letter after "-" (or "/" in the two-character
// form) with anything after it, a letter whose value follows it or stands
// in the next argument (-j4, -j 4), a whole word, or a word with "=" and a
// value. Letters and words are case-blind.
enum class OptionForm { kLetter, kLetterWithValue, kWord, kWordWithValue };

struct OptionRow {
  const char* name;  // the letter, upper-case; the word; the word with its "="
  OptionForm form;
  uint16_t flags;                     // run::run_settings flags it sets
  void (*apply)(const char* argument, const char* value);  // null: the flags are all
};

// The options that --help, --version, --utf8 and --sjis stand for are
// taken before the run begins (early_options); they have rows so that the
// command line knows them.
constexpr OptionRow kOptions[] = {
    {"O", OptionForm::kLetter, run::kOutputToFile, apply_append_output},
    {"F", OptionForm::kLetter, 0, apply_format},
    {"C", OptionForm::kLetter, run::kRuledBox, nullptr},
    {"N", OptionForm::kLetter, run::kBlankMissing, nullptr},
    {"E", OptionForm::kLetter, run::kJoinExtension, nullptr},
    {"S", OptionForm::kLetter, run::kIncludeSubdirectories, nullptr},
    {"Q", OptionForm::kLetter, run::kQuiet, nullptr},
    {"J", OptionForm::kLetterWithValue, 0, apply_jobs},
    {"T", OptionForm::kLetter, 0, apply_remap},
    {"H", OptionForm::kLetter, 0, apply_usage},
    {"?", OptionForm::kLetter, 0, apply_usage},
    {"--quiet", OptionForm::kWord, run::kQuiet, nullptr},
    {"--json", OptionForm::kWord, 0, apply_json},
    {"--jobs=", OptionForm::kWordWithValue, 0, apply_jobs},
    {"--output=", OptionForm::kWordWithValue, run::kOutputToFile | run::kReplaceOutput, apply_output_name},
    {"--utf8", OptionForm::kWord, 0, nullptr},
    {"--sjis", OptionForm::kWord, 0, nullptr},
    {"--help", OptionForm::kWord, 0, nullptr},
    {"--version", OptionForm::kWord, 0, nullptr},
};

// The row the argument is written in, and where its value begins; null for
// an option kavro does not know (passed over, as DOS programs did).
const OptionRow* find_option(const char* argument, const char** value) {
  for (const OptionRow& row : kOptions) {
    size_t length = std::strlen(row.name);
    switch (row.form) {
      case OptionForm::kLetter:
      case OptionForm::kLetterWithValue:
        if (platform::dos_upper(argument[1]) != row.name[0]) continue;
        *value = argument + 2;
        return &row;
      case OptionForm::kWord:
        if (!platform::dos_equal(argument, row.name)) continue;
        *value = argument + length;
        return &row;
      case OptionForm::kWordWithValue:
        if (std::strlen(argument) < length || !platform::dos_equal(std::string(argument, length), row.name)) continue;
        *value = argument + length;
        return &row;
    }
  }
  return nullptr;
}

// True when the option's value stands in the next argument (-j 4).
bool value_stands_apart(const char* argument) {
  const char* value = nullptr;
  const OptionRow* row = find_option(argument, &value);
  return row != nullptr && row->form == OptionForm::kLetterWithValue && *value == '\0';
}

// Applies argv[i]; the number of arguments it took.
int apply_option(int i, int argc, char** argv) {
  const char* value = nullptr;
  const OptionRow* row = find_option(argv[i], &value);
  if (row == nullptr) return 1;
  int taken = 1;
  if (value_stands_apart(argv[i])) {
    if (i + 1 >= argc) usage_and_exit();
    value = argv[i + 1];
    taken = 2;
  }
  run::run_settings.flags |= row->flags;
  if (row->apply != nullptr) row->apply(argv[i], value);
  return taken;
}

bool is_word(const char* argument, const char* word) { return platform::dos_equal(argument, word); }

// Each argument after the path is passed over, as the DOS program did; the
// user is told, since an option there was most likely meant.
void warn_ignored(int first, int argc, char** argv) {
  for (int i = first; i < argc; ++i) {
    std::string shown = text::outside_text(platform::host_path_to_sjis(argv[i]));
    platform::write_stderr(text::format_text(kTexts[kTextIgnored], {shown}));
  }
}

void write_usage(platform::OutputFile& out, bool converted, bool whole) {
  std::string ignored;
  for (int line = kUsageFirst; line < kUsageFirst + kUsageCount; ++line) {
    if (line == kUsageHelpLine) {
      for (int extra = kTextHelpFirst; whole && extra < kTextHelpFirst + kTextHelpCount; ++extra) {
        platform::write_text(out, kTexts[extra], ignored);
      }
      if (whole || converted) platform::write_text(out, kTexts[kTextUsageUtf8], ignored);
    }
    platform::write_text(out, kTexts[line], ignored);
  }
}

}  // namespace

int parse_command_line(int argc, char** argv) {
  if (argc < 2) usage_and_exit();
  run::run_settings.flags = 0;
  run::run_settings.jobs = 0;
  for (int i = 1; i < argc;) {
    if (!is_option(argv[i])) {
      // An empty path (a script's unset variable) names no path: listing
      // the current folder, or the path after it, would answer a question
      // nobody asked.
      if (argv[i][0] == '\0') usage_and_exit();
      resolve_search_target(argv[i]);
      warn_ignored(i + 1, argc, argv);
      return 0;
    }
    i += apply_option(i, argc, argv);
  }
  usage_and_exit();
}

EarlyOptions early_options(int argc, char** argv) {
  EarlyOptions early;
  for (int i = 1; i < argc && is_option(argv[i]); i += value_stands_apart(argv[i]) ? 2 : 1) {
    if (is_word(argv[i], "--utf8")) early.encoding = platform::EncodingOption::kUtf8;
    if (is_word(argv[i], "--sjis")) early.encoding = platform::EncodingOption::kSjis;
    if (is_word(argv[i], "--help")) early.help = true;
    if (is_word(argv[i], "--version")) early.version = true;
  }
  return early;
}

bool utf8_output_requested(int argc, char** argv) {
  return early_options(argc, argv).encoding == platform::EncodingOption::kUtf8;
}

void print_usage() {
  write_usage(platform::streams().standard_error(), platform::utf8_choice().error, false);
  text::screen_control(text::kCursorOn);
}

void print_help() { write_usage(platform::streams().standard_output(), platform::utf8_choice().output, true); }

void print_version() {
  std::string ignored;
  platform::write_text(platform::streams().standard_output(),
                       text::format_text(kTexts[kTextVersion], {text::kProgramVersion, text::kBuildVersion}), ignored);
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
