#include "platform/portable/external_url.hpp"

#include "url/url.hpp"

namespace orv::platform {

Result<std::string> checked_external_url(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return make_error("endereço inválido");
  const std::string scheme(parsed->scheme());
  if (scheme != "http" && scheme != "https" && scheme != "mailto") {
    return make_error("esquema não permitido: " + scheme);
  }
  if (scheme != "mailto" && parsed->hostname().empty()) {
    return make_error("endereço sem servidor");
  }
  return std::string(parsed->href());
}

}  // namespace orv::platform
