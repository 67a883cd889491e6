#include "platform/portable/link_arguments.hpp"

#include <algorithm>

#include "url/url.hpp"

namespace orv::platform {
namespace {

bool has_control_character(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace

std::optional<std::string> link_argument(const std::vector<std::string>& args,
                                         const std::vector<std::string>& schemes) {
  if (args.size() != 2) return std::nullopt;
  const std::string& text = args[1];
  // The URL parser would quietly drop or escape these; a link that needs them is not one a
  // browser made, so it is not acted on at all.
  if (text.size() > MAX_LINK_LENGTH || has_control_character(text)) return std::nullopt;
  auto link = url::parse(text);
  if (!link) return std::nullopt;
  if (std::find(schemes.begin(), schemes.end(), link->scheme()) == schemes.end()) {
    return std::nullopt;
  }
  return link->href();
}

}  // namespace orv::platform
