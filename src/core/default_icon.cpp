#include "core/default_icon.hpp"

#include <array>

#include "core/app.hpp"

namespace orv {

Result<platform::Icon> default_window_icon(const embedded::Bundle& bundle) {
  static constexpr std::array<const char*, 3> IMAGES{"32x32.png", "128x128.png", "128x128@2x.png"};
  platform::Icon icon;
  for (const char* name : IMAGES) {
    auto bytes = embedded::read(bundle, name);
    if (!bytes || bytes->empty()) {
      return make_error(std::string(DEFAULT_ICON_FAILED) + ": falta " + name);
    }
    icon.png_images.push_back(std::move(*bytes));
  }
  return icon;
}

Status install_default_icon(App& app) {
  auto icon = default_window_icon();
  if (!icon) return make_error(icon.error());
  if (auto set = app.services.shell.set_default_icon(*icon); !set) {
    return make_error(std::string(DEFAULT_ICON_FAILED) + ": " + set.error());
  }
  return Status::success();
}

}  // namespace orv
