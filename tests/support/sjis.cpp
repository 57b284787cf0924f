/*
 * Converts whole texts between CP932 and UTF-8, opening an iconv descriptor for each call.
 * Failures come back as marked texts, so that a comparison shows them instead of stopping the
 * test.
 */
#include "support/sjis.h"

#include <iconv.h>

#include <gtest/gtest.h>

#include <vector>

namespace kavro::test {

namespace {

std::string convert(const char* to, const char* from, std::string_view bytes) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<no CP932 converter>";
  // Half-width katakana grow most, from 1 byte to 3, so four times the size is enough; the 16 keep
  // the buffer from being empty.
  std::vector<char> out(bytes.size() * 4 + 16);
  char* in_ptr = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (result == static_cast<size_t>(-1) || in_left != 0) return "<invalid>";
  return std::string(out.data(), out_ptr);
}

}  // namespace

std::string sjis_to_utf8(std::string_view bytes) { return convert("UTF-8", "CP932", bytes); }
std::string utf8_to_sjis(std::string_view text) { return convert("CP932", "UTF-8", text); }

void expect_readable_texts(std::span<const char* const> texts, const std::vector<std::string>& expected) {
  ASSERT_EQ(texts.size(), expected.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(sjis_to_utf8(texts[i]), expected[i]) << i;
}

}  // namespace kavro::test
