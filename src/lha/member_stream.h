// The member stream: the decoded bytes of one archive member, delivered on
// demand as if the member were a small file. A member is decoded block by
// block into one window, which is also the buffer the bytes are served from:
// a ring of two blocks, so that the block before the current one can be
// served again without decoding.
#pragma once

#include <cstdint>

#include "lha/code_loop.h"
#include "lha/decoder.h"
#include "lha/directory.h"

namespace kavro::lha {

constexpr int kUnknownMethod = kMethodCount;  // method_index when none matched
constexpr uint16_t kDefaultDictionaryBits = 13;
constexpr uint8_t kWindowFill = 0x20;
constexpr unsigned kWindowSlack = 8;  // what the window holds before a member starts
constexpr int kLengthOffset = 253;     // a match code minus this is its length

// Results of member_prepare.
constexpr int kPrepareOk = 0;
constexpr int kPrepareCannotPosition = 1;
constexpr int kPrepareUnknownMethod = 2;

// One row per method, all that is said of it: its text, its dictionary,
// its match offset and its decoder (null: stored, copied from the file).
struct MethodName {
  char text[kMethodChars + 1];
  uint16_t dictionary_bits;
  int length_offset;
  const DecodeMethod* decode;
};

// The rows (decode_methods.cpp); decode_methods is made of their decoders.
extern const MethodName method_names[kMethodCount];

// Index of the method text in method_names (an exact byte comparison of its
// five bytes), or kUnknownMethod.
int find_method(const char* method);

class MemberStream;

int member_prepare(MemberStream& stream, ArchiveDirectory& directory);
int archive_select_member(MemberStream& stream, ArchiveDirectory& directory, int64_t n);
inline int member_getc(MemberStream& stream);
inline uint32_t member_tell(const MemberStream& stream);
int member_seek(MemberStream& stream, int32_t offset, int origin);
// Up to n bytes into out, exactly as n member_getc calls would deliver them;
// returns how many (fewer only at the member's end).
size_t member_read(MemberStream& stream, uint8_t* out, size_t n);

// One member at a time; selecting a member discards whatever the stream held.
// Not copyable: the decoder state points into the stream's own window.
class MemberStream {
 public:
  // `methods` is the table of decoded methods by index; tests pass their own.
  explicit MemberStream(const DecodeMethod* const* methods = decode_methods);
  MemberStream(const MemberStream&) = delete;
  MemberStream& operator=(const MemberStream&) = delete;

  bool ready() const { return ready_; }
  int method_index() const { return method_index_; }
  uint32_t window_size() const { return run_.window_size; }
  uint32_t decoded_count() const { return run_.decoded; }

 private:
  friend int member_prepare(MemberStream&, ArchiveDirectory&);
  friend int archive_select_member(MemberStream&, ArchiveDirectory&, int64_t);
  friend int member_getc(MemberStream&);
  friend uint32_t member_tell(const MemberStream&);
  friend int member_seek(MemberStream&, int32_t, int);
  friend size_t member_read(MemberStream&, uint8_t*, size_t);

  // Passes n bytes of the current block.
  void advance(uint32_t n) {
    available_ -= n;
    position_ += n;
    read_index_ += n;
  }
  // Makes the current block hold bytes to deliver: after the rest of the
  // block before, the current one again, or else the next one decoded (as
  // often as needed); false at the member's end.
  bool fill_block() {
    while (available_ == 0) {
      if (replay_) {
        replay_ = false;
        read_index_ = block_index_;
        available_ = run_.decoded - block_position_;
        continue;
      }
      if (at_end_) return false;
      next_block();
    }
    return true;
  }
  void next_block();
  void decode_codes();
  bool copy_match();
  int getc_after_block();
  void unselect();

  const DecodeMethod* const* methods_;
  ArchiveDirectory* directory_ = nullptr;
  platform::ReadStream* archive_file_ = nullptr;
  int method_index_ = kUnknownMethod;
  const DecodeMethod* decode_method_ = nullptr;  // none for the stored methods
  // The member's decoding state, which the block loop carries on. The
  // current block holds the member's bytes from block_position_ up to
  // run_.decoded at window index block_index_ on; the block before it, when
  // there is one, the window_size bytes before them in the other half of
  // the ring. The bytes delivered next lie at read_index_: available_ of
  // them, followed, when replay_ is set, by the current block from its start
  // (the rest of the block before is being delivered again).
  CodeRun run_;
  uint32_t block_position_ = 0;
  uint32_t block_index_ = 0;
  uint32_t available_ = 0;
  uint32_t read_index_ = 0;
  uint32_t position_ = 0;
  bool replay_ = false;
  bool at_end_ = true;
  bool data_ended_ = false;  // the member's data stopped short of its size
  bool ready_ = false;       // a member is selected and may be read
  bool stored_ = false;
  Decoder decoder_;
  // The ring, and a word of slack behind it that the fast loops' word
  // copies may read (never write) at the ring's edge.
  uint8_t window_[kWindowBytes + kWindowSlack];
};

// The next byte 0..255, or -1 once the member has been delivered (and until
// the next successful seek or selection). The bytes of the current block are
// served without a call.
inline int member_getc(MemberStream& stream) {
  if (stream.available_ == 0) return stream.getc_after_block();
  int byte = stream.window_[stream.read_index_];
  stream.advance(1);
  return byte;
}

inline uint32_t member_tell(const MemberStream& stream) { return stream.position_; }

}  // namespace kavro::lha
