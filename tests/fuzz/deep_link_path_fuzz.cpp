// libFuzzer target for the panel path of a link of the application's scheme.
//
// Properties checked on every input that parses as a URL:
// - nothing crashes, hangs or trips a sanitizer;
// - an accepted path begins with exactly one "/", holds no backslash and no "." or ".."
//   segment (also when written with "%2e"), so joining it to the panel's address stays on the
//   panel server.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/deep_link_path.hpp"
#include "url/url.hpp"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
  }
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto link = orv::url::parse(std::string("orvvesk:") + std::string(input));
  if (!link) return 0;
  auto path = orv::deep_link_path(*link);
  if (!path) return 0;
  const std::string_view bare = std::string_view(*path).substr(0, path->find('?'));
  require(bare.starts_with("/") && !bare.starts_with("//"), "path does not start with one /");
  require(bare.find('\\') == std::string_view::npos, "backslash in path");
  std::size_t begin = 0;
  while (begin <= bare.size()) {
    const auto end = std::min(bare.find('/', begin), bare.size());
    std::string piece = lower(bare.substr(begin, end - begin));
    for (auto at = piece.find("%2e"); at != std::string::npos; at = piece.find("%2e")) {
      piece.replace(at, 3, ".");
    }
    require(piece != "." && piece != "..", "dot segment in path");
    begin = end + 1;
  }
  auto panel = orv::url::parse("https://painel.example/");
  auto joined = orv::url::parse(*path, &*panel);
  require(joined && joined->origin() == panel->origin(), "path leaves the panel server");
  return 0;
}
