// A scripted container kind for the tests of the container cataloguer: its
// bytes list entries (name, folder, label, note, the bytes of the file), so
// that a test writes nesting, labels, notes and failures as plain records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "container/container.h"

namespace kavro::test {

struct FakeEntry {
  std::string name;
  std::string data;  // the file's bytes: a song, or another fake container
  std::string folder;
  std::string label;
  container::EntryNote note = container::EntryNote::kNone;
  std::string reason;        // with a note
  std::string open_failure;  // open() fails with this reason
  std::string read_failure;  // the file opens, and reports this failure afterwards
  bool about_container = false;  // the note speaks of the container (or of `folder`'s volume)
  int volume = 0;
  int partition = 0;
};

// The data of an entry that is the container itself, byte for byte: a
// container that holds itself, as a quine archive does.
extern const char kFakeSelf[];

// The bytes of a fake container; `error`, when given, is what error() says
// after the last entry.
std::string fake_container(const std::vector<FakeEntry>& entries, const std::string& error = "");

// The kind: it accepts the bytes fake_container makes.
extern const container::Kind kFakeKind;

}  // namespace kavro::test
