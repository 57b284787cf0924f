/*
 * Packs scripted entries into one byte string and reads them back through the container interface.
 * The string is a magic, the error text, then eight length-prefixed fields for each entry;
 * fake_container writes them in the order in which FakeContainer takes them, so the two must
 * change together. open_fake loads the whole file, next() moves to an entry, and open() serves the
 * data of the entry next() last reached.
 */
#include "support/fake_container.h"

#include <cstring>
#include <memory>

#include "support/bytes_file.h"

namespace kavro::test {

namespace {

constexpr char kMagic[] = "FAKECONT";
// Leaves out the terminating NUL, so the magic is 8 bytes.
constexpr size_t kMagicSize = sizeof kMagic - 1;

// The length goes first as four bytes in the machine's own order, so a field may hold zeros or any
// other byte: "AB" is 02 00 00 00 41 42 on a little-endian machine.
void put_field(std::string& out, const std::string& field) {
  uint32_t n = static_cast<uint32_t>(field.size());
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
  out += field;
}

// Needs at <= in.size(), or the unsigned subtraction would wrap. On false, at may already stand
// past the length.
bool take_field(const std::string& in, size_t& at, std::string& field) {
  uint32_t n = 0;
  if (in.size() - at < sizeof n) return false;
  std::memcpy(&n, in.data() + at, sizeof n);
  at += sizeof n;
  if (in.size() - at < n) return false;
  field = in.substr(at, n);
  at += n;
  return true;
}

// Probing has moved the file position, so reading starts again from 0. A failed seek gives no
// bytes, which open_fake then refuses for want of the magic.
std::string read_all(platform::File& file) {
  std::string bytes;
  uint8_t buffer[4096];
  if (!file.seek(0)) return bytes;
  for (size_t n; (n = file.read(buffer, sizeof buffer)) > 0;) bytes.append(reinterpret_cast<char*>(buffer), n);
  return bytes;
}

// Reports a failure once it has been opened, as a file whose read failed.
class FailingFile final : public BytesFile {
 public:
  FailingFile(std::vector<uint8_t> bytes, std::string reason) : BytesFile(std::move(bytes)), reason_(std::move(reason)) {}
  bool failed(std::string& reason) const override {
    reason = reason_;
    return true;
  }

 private:
  std::string reason_;
};

class FakeContainer final : public container::Container {
 public:
  // The error text is taken here, which leaves at_ on the first entry's name.
  explicit FakeContainer(std::string bytes) : bytes_(std::move(bytes)), at_(kMagicSize) { take_field(bytes_, at_, error_); }

  bool next(container::Entry& entry) override {
    std::string note;
    current_ = FakeEntry{};
    // Running out of bytes at the first field is the normal end; a cut-off entry ends the list the
    // same way, and the caller's entry stays untouched.
    if (!take_field(bytes_, at_, current_.name) || !take_field(bytes_, at_, current_.data) ||
        !take_field(bytes_, at_, current_.folder) || !take_field(bytes_, at_, current_.label) ||
        !take_field(bytes_, at_, note) || !take_field(bytes_, at_, current_.reason) ||
        !take_field(bytes_, at_, current_.open_failure) || !take_field(bytes_, at_, current_.read_failure))
      return false;
    entry = container::Entry{};
    entry.name = current_.name;
    entry.folder = current_.folder;
    entry.size = current_.data.size();
    entry.label = current_.label;
    entry.note = static_cast<container::EntryNote>(note.empty() ? 0 : note[0]);
    entry.reason = current_.reason;
    entry.about_container = note.size() > 1 && note[1] != 0;
    entry.volume = note.size() > 2 ? note[2] : 0;
    entry.partition = note.size() > 3 ? note[3] : 0;
    return true;
  }

  std::unique_ptr<platform::File> open(std::string& reason) override {
    if (!current_.open_failure.empty()) {
      reason = current_.open_failure;
      return nullptr;
    }
    // The container's own bytes begin with the magic, so the file opened here can be opened as a
    // fake container again, to any depth.
    const std::string& data = current_.data == kFakeSelf ? bytes_ : current_.data;
    std::vector<uint8_t> bytes(data.begin(), data.end());
    if (!current_.read_failure.empty()) return std::make_unique<FailingFile>(std::move(bytes), current_.read_failure);
    return std::make_unique<BytesFile>(std::move(bytes));
  }

  const std::string& error() const override { return error_; }

 private:
  std::string bytes_;
  size_t at_;
  FakeEntry current_;
  std::string error_;
};

bool probe_fake(platform::File& file) {
  char magic[kMagicSize];
  return file.read(reinterpret_cast<uint8_t*>(magic), kMagicSize) == kMagicSize &&
         std::memcmp(magic, kMagic, kMagicSize) == 0;
}

std::unique_ptr<container::Container> open_fake(std::unique_ptr<platform::File> file, std::string& reason) {
  std::string bytes = read_all(*file);
  if (bytes.compare(0, kMagicSize, kMagic) != 0) {
    reason = "no fake container";
    return nullptr;
  }
  return std::make_unique<FakeContainer>(std::move(bytes));
}

}  // namespace

const char kFakeSelf[] = "\x01SELF";

std::string fake_container(const std::vector<FakeEntry>& entries, const std::string& error) {
  std::string out = kMagic;
  put_field(out, error);
  for (const FakeEntry& e : entries) {
    for (const std::string* field : {&e.name, &e.data, &e.folder, &e.label})
      put_field(out, *field);
    const char note[] = {static_cast<char>(e.note), static_cast<char>(e.about_container ? 1 : 0),
                         static_cast<char>(e.volume), static_cast<char>(e.partition)};
    // The size is passed because the note bytes are often zero, and a plain C string would stop at
    // the first.
    put_field(out, std::string(note, sizeof note));
    for (const std::string* field : {&e.reason, &e.open_failure, &e.read_failure}) put_field(out, *field);
  }
  return out;
}

// Its magic at 0 is a definite signature, as a ZIP's is.
const container::Kind kFakeKind = {"FAKE", probe_fake, open_fake, probe_fake};

}  // namespace kavro::test
