// lzhdump: shows what an LHA archive holds, member by member, or writes the
// decoded bytes of one member, through the same archive reader, member
// stream and decoders that kavro uses. Nothing is extracted to disk.
//
//   lzhdump ARCHIVE              one line per member
//   lzhdump ARCHIVE N [OFFSET]   member N (counted from 1), from OFFSET on
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "lha/directory.h"
#include "lha/member_stream.h"
#include "platform/platform.h"
#include "platform/text_stream.h"
#include "text/text.h"
#include "tool.h"

namespace {

using namespace kavro;

using tools::kExitFailed;
using tools::kExitOk;
constexpr size_t kOutputChunk = 65536;

constexpr char kUsage[] =
    "usage: lzhdump ARCHIVE             list the members of an LHA archive\n"
    "       lzhdump ARCHIVE N [OFFSET]  write the bytes of member N (from 1),\n"
    "                                   from OFFSET on when given\n";

constexpr tools::Tool kTool = {"lzhdump", kUsage};

int fail(const std::string& subject, const std::string& why) { return tools::fail(kTool, subject, why); }


// A decimal number without sign, at most `limit`.
bool parse_number(const char* text, uint64_t limit, uint64_t& value) {
  value = 0;
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*text - '0');
    if (value > limit) return false;
  }
  return true;
}

bool open_archive(const std::string& path, lha::ArchiveDirectory& directory) {
  std::string reason;
  int result = lha::archive_open(path, directory, &reason);
  if (result == lha::kArchiveOk) return true;
  fail(path, result == lha::kArchiveCannotOpen ? "cannot be opened: " + reason : reason);
  return false;
}

// One line per member as its header is read: the headers are read one at a
// time into one record and the lines written a chunk at a time, so that an
// archive of any number of members takes little memory.
int list_members(const std::string& path) {
  lha::ArchiveDirectory directory;
  if (!open_archive(path, directory)) return kExitFailed;

  std::string why;
  platform::OutputFile& out = platform::streams().standard_output();
  std::string text;
  char line[96];
  uint32_t number = 0;
  int result = lha::kArchiveOk;
  for (;;) {
    int header = lha::read_next_member(directory);
    if (header != lha::kArchiveOk) {
      if (header != lha::kHeaderEndOfArchive) result = header;
      break;
    }
    const lha::ArchiveMember* m = directory.current_member;
    std::snprintf(line, sizeof line, "%5" PRIu32 " %-5s %10" PRIu32 " %10" PRIu32 " %10" PRIu32 " ", ++number,
                  text::outside_text(m->method).c_str(), m->packed_size, m->unpacked_size, m->data_offset);
    text += line;
    // The folder and the name, whole, as the archive stores them.
    text += text::outside_text(std::string(m->folder) + m->name);
    text += '\n';
    if (text.size() >= kOutputChunk) {
      if (!platform::write_text(out, text, why)) return fail("standard output", why);
      text.clear();
    }
  }
  lha::archive_close(directory);
  const std::string failure = result == lha::kArchiveOk ? "" : lha::directory_failure(result, number + 1);
  if (!platform::write_text(out, text, why) || !out.close(why)) return fail("standard output", why);
  return failure.empty() ? kExitOk : fail(path, failure);
}

// Selects member n, which the directory holds, through the library's
// selection; a failure is explained by the method the stream was left with.
bool select_member(lha::MemberStream& stream, lha::ArchiveDirectory& directory, int64_t n, std::string& why) {
  if (lha::archive_select_member(stream, directory, n) == 0) return true;
  const lha::ArchiveMember& chosen = *directory.current_member;
  const std::string member = "member " + std::to_string(n) + " (" + text::outside_text(chosen.name) + ")";
  if (stream.method_index() == lha::kUnknownMethod)
    why = member + ": the method " + text::outside_text(chosen.method) + " is not decoded";
  else
    why = member + ": its data cannot be reached";
  return false;
}

int write_member(const std::string& path, int64_t n, bool seek, uint32_t offset) {
  lha::ArchiveDirectory directory;
  std::string reason;
  if (!open_archive(path, directory)) return kExitFailed;
  // A directory that fails further on still serves the members before it.
  if (lha::find_member(directory, n) == nullptr) {
    lha::archive_read_directory(directory);
    return fail(path, "no member " + std::to_string(n) + " (the archive holds " + std::to_string(directory.member_count) + ")");
  }

  std::unique_ptr<lha::MemberStream> stream(new (std::nothrow) lha::MemberStream);
  if (!stream) return fail(path, "not enough memory");
  if (!select_member(*stream, directory, n, reason)) return fail(path, reason);
  const uint32_t size = directory.current_member->unpacked_size;
  if (seek && lha::member_seek(*stream, static_cast<int32_t>(offset), 0) != 0) {
    return fail(path, offset > size ? "offset " + std::to_string(offset) + " lies beyond the member's " +
                                          std::to_string(size) + " bytes"
                                    : "the member's data ended before offset " + std::to_string(offset));
  }

  // A chunk at a time: the bytes are those member_getc delivers, without a
  // call and a store per byte.
  if (!tools::write_raw(kTool, path, [&](uint8_t* buffer, size_t n) { return lha::member_read(*stream, buffer, n); }))
    return kExitFailed;
  std::string why;
  if (!platform::streams().standard_output().unconverted().close(why)) return fail("standard output", why);
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  tools::ToolRun run(kTool, argc, argv);
  if (run.finished()) return run.status();
  const std::vector<std::string>& operands = run.operands();
  uint64_t n = 0;
  uint64_t offset = 0;
  const size_t count = operands.size();
  const bool member_form = count == 2 || count == 3;
  if ((count != 1 && !member_form) || (member_form && !parse_number(operands[1].c_str(), INT64_MAX, n)) ||
      (count == 3 && !parse_number(operands[2].c_str(), UINT32_MAX, offset))) {
    return run.usage_error();
  }
  if (count == 1) return list_members(operands[0]);
  return write_member(operands[0], static_cast<int64_t>(n), count == 3, static_cast<uint32_t>(offset));
}
