#include "support/sjis.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavro::test {

bool Iconv::convert(std::string_view in, std::string& out) {
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  std::vector<char> buffer(in.size() * 4 + 16);
  char* source = const_cast<char*>(in.data());
  size_t left = in.size();
  char* target = buffer.data();
  size_t room = buffer.size();
  if (iconv(cd_, &source, &left, &target, &room) == static_cast<size_t>(-1) || left != 0) return false;
  if (iconv(cd_, nullptr, nullptr, &target, &room) == static_cast<size_t>(-1)) return false;
  out.assign(buffer.data(), target);
  return true;
}

namespace {

std::string convert(const char* to, const char* from, std::string_view bytes) {
  Iconv converter(to, from);
  if (!converter.ok()) return "<no CP932 converter>";
  std::string out;
  return converter.convert(bytes, out) ? out : "<invalid>";
}

}  // namespace

std::string sjis_to_utf8(std::string_view bytes) { return convert("UTF-8", "CP932", bytes); }
std::string utf8_to_sjis(std::string_view text) { return convert("CP932", "UTF-8", text); }

void expect_readable_texts(std::span<const char* const> texts, const std::vector<std::string>& expected) {
  ASSERT_EQ(texts.size(), expected.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(sjis_to_utf8(texts[i]), expected[i]) << i;
}

}  // namespace kavro::test
