#pragma once

#include <string_view>

namespace orv {

// `text` without the Unicode white space (White_Space property) at either end. Text that
// is not valid UTF-8 is trimmed only of ASCII white space.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace orv
