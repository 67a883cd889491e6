#pragma once

// Where each key of an accelerator sits, in the XKB server's own names for key positions
// ("AC08" is the eighth key of the home row). A position names the same physical key on every
// layout, which is what an accelerator's key `code` means.

#include <optional>
#include <string>
#include <string_view>

typedef struct _XDisplay Display;

namespace orv::platform::linux_backend {

// The XKB key name for a `code` value as the accelerator parser writes it ("KeyK" -> "AC08");
// empty for a code without a fixed position.
std::optional<std::string> xkb_key_name(std::string_view code);

// The keycode of that key on the keyboard `display` uses now; empty when it has none.
std::optional<unsigned> keycode_of(Display* display, std::string_view code);

}  // namespace orv::platform::linux_backend
