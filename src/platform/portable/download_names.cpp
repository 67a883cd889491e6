#include "platform/portable/download_names.hpp"

#include "url/url_utf8.hpp"

namespace orv::platform {
namespace {

// A longer "extension" is part of the name, not a type to keep when shortening.
constexpr std::size_t MAX_KEPT_EXTENSION_BYTES = 32;

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Where the extension starts ("." included), or npos. A leading dot starts no extension.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
    return std::string_view::npos;
  }
  return dot;
}

// The longest prefix of valid UTF-8 `text` of at most `bytes` bytes that ends on a whole
// character.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

void trim_trailing_blanks(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  std::string name;
  for (char32_t c : url::detail::decode_utf8(url::detail::to_valid_utf8(suggested))) {
    if (c == '/' || c == '\\' || is_control(c)) c = '_';
    // Leading dots would hide the file (and "." or ".." name no file at all).
    if (name.empty() && (c == '.' || c == ' ')) continue;
    url::detail::append_utf8(name, c);
  }
  trim_trailing_blanks(name);

  if (name.size() > MAX_DOWNLOAD_NAME_BYTES) {
    const std::size_t dot = extension_start(name);
    const std::size_t extension_bytes = dot == std::string::npos ? 0 : name.size() - dot;
    if (extension_bytes > 0 && extension_bytes <= MAX_KEPT_EXTENSION_BYTES) {
      std::string stem(utf8_prefix(name, MAX_DOWNLOAD_NAME_BYTES - extension_bytes));
      trim_trailing_blanks(stem);
      name = stem + name.substr(dot);
    } else {
      name = std::string(utf8_prefix(name, MAX_DOWNLOAD_NAME_BYTES));
      trim_trailing_blanks(name);
    }
  }
  return name.empty() ? UNNAMED_DOWNLOAD : name;
}

std::string numbered_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const std::string number = " (" + std::to_string(n) + ")";
  const std::size_t dot = extension_start(name);
  if (dot == std::string_view::npos) return std::string(name) + number;
  return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
}

}  // namespace orv::platform
