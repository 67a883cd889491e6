#include "platform/portable/update_endpoint.hpp"

#include "url/url.hpp"

namespace orv::platform {
namespace {

std::string replace_all(std::string text, std::string_view hole, std::string_view value) {
  for (size_t at = text.find(hole); at != std::string::npos;
       at = text.find(hole, at + value.size())) {
    text.replace(at, hole.size(), value);
  }
  return text;
}

bool is_loopback(const url::Url& parsed) {
  const auto kind = parsed.host_kind();
  if (kind == url::HostKind::IPv4) return (*parsed.ipv4() >> 24) == 127;
  if (kind == url::HostKind::IPv6)
    return *parsed.ipv6() == url::Ipv6Address{0, 0, 0, 0, 0, 0, 0, 1};
  return false;
}

}  // namespace

const char* manifest_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

std::string expand_endpoint(const UpdaterSettings& settings) {
  std::string url = replace_all(settings.endpoint, "{{target}}", settings.target);
  url = replace_all(std::move(url), "{{arch}}", settings.arch);
  return replace_all(std::move(url), "{{current_version}}", settings.current_version);
}

Result<std::string> checked_update_url(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return make_error("endereço de atualização inválido: " + std::string(text));
  if (parsed->scheme() == "https") return parsed->href();
  if (parsed->scheme() == "http" && is_loopback(*parsed)) return parsed->href();
  return make_error("endereço de atualização sem https: " + parsed->href());
}

}  // namespace orv::platform
