#include "lib/external_open.hpp"

#include "lib/text.hpp"
#include "platform/url.hpp"

namespace orv {

Status open_external_url(platform::Opener& opener, std::string_view text) {
  auto parsed = url::parse(trim_unicode_whitespace(text));
  if (!parsed) return make_error("endereço inválido");
  const std::string scheme(parsed->scheme());
  if (scheme != "http" && scheme != "https" && scheme != "mailto") {
    return make_error("esquema não permitido: " + scheme);
  }
  if (scheme != "mailto" && parsed->hostname().empty()) {
    return make_error("endereço sem servidor");
  }
  return opener.open_url(std::string(parsed->href()));
}

}  // namespace orv
