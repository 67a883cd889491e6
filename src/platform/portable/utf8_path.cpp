#include "platform/portable/utf8_path.hpp"

#include "url/url_utf8.hpp"

namespace orv::platform {
namespace {

// Paths of bytes (Linux): the bytes as they are.
[[maybe_unused]] std::filesystem::path from_utf8(std::string_view text, char) {
  return std::filesystem::path(std::string(text));
}

[[maybe_unused]] std::string to_utf8(const std::string& bytes) {
  return bytes;
}

// Paths of UTF-16 units (Windows).
[[maybe_unused]] std::filesystem::path from_utf8(std::string_view text, wchar_t) {
  const std::string valid = url::detail::to_valid_utf8(text);
  return std::filesystem::path(std::u8string(valid.begin(), valid.end()));
}

// A name may hold a surrogate without its pair.
[[maybe_unused]] std::string to_utf8(const std::wstring& units) {
  std::string text;
  for (size_t i = 0; i < units.size(); ++i) {
    const auto unit = static_cast<char32_t>(units[i]);
    const auto next = i + 1 < units.size() ? static_cast<char32_t>(units[i + 1]) : char32_t{0};
    char32_t code_point = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      code_point = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      code_point = 0xFFFD;
    }
    url::detail::append_utf8(text, code_point);
  }
  return text;
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) {
  return from_utf8(text, std::filesystem::path::value_type{});
}

std::string path_to_utf8(const std::filesystem::path& path) {
  return to_utf8(path.native());
}

}  // namespace orv::platform
