// Packed test data written as text: "1100 0110 0" is the bits in reading
// order, most significant first; spaces are for the eye. The last byte is
// padded with 0 bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavro::test {

class BitText {
 public:
  // Appends the bits of a text of 0s and 1s (other characters are skipped).
  BitText& bits(const std::string& text) {
    for (char c : text)
      if (c == '0' || c == '1') push(c == '1');
    return *this;
  }
  // Appends value as a field of width bits, most significant first.
  BitText& field(unsigned value, unsigned width) {
    for (unsigned i = width; i-- > 0;) push((value >> i) & 1);
    return *this;
  }
  std::vector<uint8_t> bytes() const { return bytes_; }
  size_t size() const { return count_; }

 private:
  void push(bool bit) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
    ++count_;
  }
  std::vector<uint8_t> bytes_;
  size_t count_ = 0;
};

inline std::vector<uint8_t> bit_bytes(const std::string& text) { return BitText().bits(text).bytes(); }

}  // namespace kavro::test
