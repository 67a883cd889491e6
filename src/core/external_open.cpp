#include "core/external_open.hpp"

#include "core/text.hpp"
#include "platform/portable/external_url.hpp"

namespace orv {

Status open_external_url(platform::Opener& opener, std::string_view text) {
  auto checked = platform::checked_external_url(trim_unicode_whitespace(text));
  if (!checked) return Error{checked.error()};
  return opener.open_url(*checked);
}

}  // namespace orv
