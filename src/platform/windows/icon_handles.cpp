#include "platform/windows/icon_handles.hpp"

#include <string>

#include "platform/windows/wide_text.hpp"

namespace orv::platform::windows_backend {
namespace {

constexpr std::string_view PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

unsigned big_endian(std::string_view bytes) {
  unsigned value = 0;
  for (unsigned char byte : bytes) value = (value << 8) | byte;
  return value;
}

}  // namespace

std::optional<PngSize> png_size(std::string_view png) {
  // The signature, then the IHDR chunk: length, "IHDR", width, height.
  if (png.size() < 24 || png.substr(0, 8) != PNG_SIGNATURE || png.substr(12, 4) != "IHDR") {
    return std::nullopt;
  }
  return PngSize{big_endian(png.substr(16, 4)), big_endian(png.substr(20, 4))};
}

Result<UniqueIcon> icon_from_pngs(const Icon& icon, int size) {
  const std::string* chosen = nullptr;
  unsigned chosen_width = 0;
  for (const std::string& png : icon.png_images) {
    auto dimensions = png_size(png);
    if (!dimensions) continue;
    const unsigned width = dimensions->width;
    const bool fits = width >= static_cast<unsigned>(size);
    const bool chosen_fits = chosen_width >= static_cast<unsigned>(size);
    const bool better = chosen == nullptr || (fits && (!chosen_fits || width < chosen_width)) ||
                        (!fits && !chosen_fits && width > chosen_width);
    if (better) {
      chosen = &png;
      chosen_width = width;
    }
  }
  if (chosen == nullptr) return make_error("o ícone não tem imagem PNG");
  // Icon resources may hold PNG files since Windows Vista; 0x00030000 is the format version.
  HICON handle = ::CreateIconFromResourceEx(
      reinterpret_cast<PBYTE>(const_cast<char*>(chosen->data())),
      static_cast<DWORD>(chosen->size()), TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
  if (handle == nullptr) {
    return make_error("o ícone não pôde ser lido: " + system_error_text(::GetLastError()));
  }
  return UniqueIcon(handle);
}

}  // namespace orv::platform::windows_backend
