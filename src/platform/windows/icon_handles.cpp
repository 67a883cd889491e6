#include "platform/windows/icon_handles.hpp"

#include <shlwapi.h>
#include <wincodec.h>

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

template <typename T>
struct Released {
  T* raw = nullptr;
  ~Released() {
    if (raw != nullptr) raw->Release();
  }
};

// The PNG decoded and scaled by the Windows Imaging Component, as a 32-bit icon with its alpha.
// For systems whose CreateIconFromResourceEx takes no PNG data (wine's, which fails without
// an error code).
HICON icon_by_imaging_component(std::string_view png, int size) {
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HICON icon = nullptr;
  {
    Released<IWICImagingFactory> factory;
    Released<IStream> stream;
    Released<IWICBitmapDecoder> decoder;
    Released<IWICBitmapFrameDecode> frame;
    Released<IWICBitmapScaler> scaler;
    Released<IWICFormatConverter> converter;
    stream.raw = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(png.data()),
                                     static_cast<UINT>(png.size()));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;  // top-down, as WIC copies the rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    if (stream.raw != nullptr &&
        SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IWICImagingFactory,
                                     reinterpret_cast<void**>(&factory.raw))) &&
        SUCCEEDED(factory.raw->CreateDecoderFromStream(stream.raw, nullptr,
                                                       WICDecodeMetadataCacheOnLoad,
                                                       &decoder.raw)) &&
        SUCCEEDED(decoder.raw->GetFrame(0, &frame.raw)) &&
        SUCCEEDED(factory.raw->CreateBitmapScaler(&scaler.raw)) &&
        SUCCEEDED(scaler.raw->Initialize(frame.raw, static_cast<UINT>(size),
                                         static_cast<UINT>(size),
                                         WICBitmapInterpolationModeFant)) &&
        SUCCEEDED(factory.raw->CreateFormatConverter(&converter.raw)) &&
        SUCCEEDED(converter.raw->Initialize(scaler.raw, GUID_WICPixelFormat32bppBGRA,
                                            WICBitmapDitherTypeNone, nullptr, 0.0,
                                            WICBitmapPaletteTypeCustom))) {
      HBITMAP color = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
      HBITMAP mask = ::CreateBitmap(size, size, 1, 1, nullptr);
      const UINT stride = static_cast<UINT>(size) * 4;
      if (color != nullptr && mask != nullptr &&
          SUCCEEDED(converter.raw->CopyPixels(nullptr, stride, stride * static_cast<UINT>(size),
                                              static_cast<BYTE*>(bits)))) {
        ICONINFO parts{TRUE, 0, 0, mask, color};
        icon = ::CreateIconIndirect(&parts);
      }
      if (color != nullptr) ::DeleteObject(color);
      if (mask != nullptr) ::DeleteObject(mask);
    }
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return icon;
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
  if (handle == nullptr) handle = icon_by_imaging_component(*chosen, size);
  if (handle == nullptr) return make_error("o ícone não pôde ser lido");
  return UniqueIcon(handle);
}

}  // namespace orv::platform::windows_backend
