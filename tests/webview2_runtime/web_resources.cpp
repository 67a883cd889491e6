#include "web_resources.hpp"

#include <nlohmann/json.hpp>

namespace orv::test_runtime {

bool uri_matches_filter(const std::wstring& uri, const std::wstring& filter) {
  // Iterative wildcard match with one backtrack point, enough for '*' only patterns.
  std::size_t u = 0, f = 0, star = std::wstring::npos, resume = 0;
  while (u < uri.size()) {
    if (f < filter.size() && filter[f] == L'*') {
      star = f++;
      resume = u;
    } else if (f < filter.size() && filter[f] == uri[u]) {
      ++f;
      ++u;
    } else if (star != std::wstring::npos) {
      f = star + 1;
      u = ++resume;
    } else {
      return false;
    }
  }
  while (f < filter.size() && filter[f] == L'*') ++f;
  return f == filter.size();
}

std::vector<std::pair<std::string, std::string>> parse_header_lines(const std::wstring& headers) {
  std::vector<std::pair<std::string, std::string>> parsed;
  const std::string text = narrow(headers.c_str());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    parsed.emplace_back(line.substr(0, colon), value);
  }
  return parsed;
}

std::string read_stream(IStream* stream) {
  std::string bytes;
  if (stream == nullptr) return bytes;
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  char buffer[16384];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
  return bytes;
}

nlohmann::json WebResourceResponse::describe() const {
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& [name, value] : parse_header_lines(headers_)) headers[name] = value;
  const std::string body = read_stream(content_.get());
  nlohmann::json described = {{"status", status_},
                              {"reason", narrow(reason_.c_str())},
                              {"headers", headers},
                              {"body_size", body.size()}};
  // The body as text when it is UTF-8, which the tests' pages are; the size always.
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, body.data(), static_cast<int>(body.size()),
                          nullptr, 0) > 0 ||
      body.empty()) {
    described["body"] = body;
  }
  return described;
}

}  // namespace orv::test_runtime
