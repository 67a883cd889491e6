#pragma once

// Icons as Windows draws them (HICON), from the program's icon PNGs.

#include <windows.h>

#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

#include "platform/icon.hpp"
#include "support/result.hpp"

namespace orv::platform::windows_backend {

struct IconDestroy {
  void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroy>;

struct PngSize {
  unsigned width = 0;
  unsigned height = 0;
};

// The size a PNG file's header gives; nothing when the bytes are not a PNG file.
std::optional<PngSize> png_size(std::string_view png);

// An icon of `size` x `size` pixels from the image of `icon` that fits best: the smallest at
// least that wide, else the largest, scaled. Any thread (it uses COM for the call).
Result<UniqueIcon> icon_from_pngs(const Icon& icon, int size);

}  // namespace orv::platform::windows_backend
