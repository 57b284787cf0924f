// Drives one decoding method by hand, as the member stream does: the window
// filled with spaces, start_method, then codes and positions. decode() is a
// plain copy loop for checking whole members at the unit level.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "lha/decoder.h"
#include "lha/member_stream.h"
#include "support/bit_text.h"
#include "support/bytes_file.h"

namespace kavro::test {

// The indexes of the methods in lha::decode_methods and lha::method_names.
inline constexpr unsigned kLh1 = 1;
inline constexpr unsigned kLh2 = 2;
inline constexpr unsigned kLh3 = 3;
inline constexpr unsigned kLh4 = 4;
inline constexpr unsigned kLh5 = 5;
inline constexpr unsigned kLzs = 6;
inline constexpr unsigned kLz5 = 7;
inline constexpr unsigned kLh6 = 9;
inline constexpr unsigned kLh7 = 10;

class DecoderHarness {
 public:
  DecoderHarness(unsigned method_index, std::vector<uint8_t> bytes, uint64_t data_offset = 0)
      : method(*lha::decode_methods[method_index]),
        length_offset(static_cast<unsigned>(lha::method_names[method_index].length_offset)),
        data_offset_(data_offset),
        stream_(make_stream(std::move(bytes))) {
    decoder.archive_file = stream_.get();
    decoder.window = window;
    decoder.dictionary_bits = lha::method_names[method_index].dictionary_bits;
    decoder.window_size = 1u << decoder.dictionary_bits;
    restart();
  }

  // What the member stream does for a member and for each restart.
  void restart() {
    stream_->seek(data_offset_);
    std::memset(window, 0x20, decoder.window_size);
    method.start_method(decoder);
    decoded_count = 0;
  }

  int read_code() { return method.read_code(decoder); }
  unsigned read_position(unsigned window_index) { return method.read_position(decoder, window_index, decoded_count); }
  unsigned mask() const { return decoder.window_size - 1u; }

  // The next size bytes of the member, matches copied a byte at a time
  // through the ring.
  std::vector<uint8_t> decode(uint32_t size) {
    std::vector<uint8_t> out;
    out.reserve(size);
    uint32_t end = decoded_count + size;
    while (decoded_count < end) {
      int code = read_code();
      if (code <= 255) {
        put(out, static_cast<uint8_t>(code));
        continue;
      }
      unsigned length = static_cast<unsigned>(code) - length_offset;
      unsigned index = decoded_count & mask();
      unsigned source = index - read_position(index) - 1;
      while (length-- > 0 && decoded_count < end) put(out, window[source++ & mask()]);
    }
    return out;
  }

  lha::DecodeMethod method;
  unsigned length_offset;
  uint32_t decoded_count = 0;
  uint8_t window[lha::kWindowBytes];
  lha::Decoder decoder;

 private:
  void put(std::vector<uint8_t>& out, uint8_t byte) {
    window[decoded_count++ & mask()] = byte;
    out.push_back(byte);
  }
  uint64_t data_offset_;
  std::unique_ptr<platform::ReadStream> stream_;
};

// A harness of the method over the bytes of a bit text.
inline std::unique_ptr<DecoderHarness> harness(unsigned method, const BitText& bits) {
  return std::make_unique<DecoderHarness>(method, bits.bytes());
}

}  // namespace kavro::test
