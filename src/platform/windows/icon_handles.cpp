#include "platform/windows/icon_handles.hpp"

#include <wincodec.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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
struct ComRelease {
  void operator()(T* object) const { object->Release(); }
};
template <typename T>
using ComPtr = std::unique_ptr<T, ComRelease<T>>;

// COM for this call, whatever the thread has already (WIC is a COM library).
class ComScope {
 public:
  ComScope() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT result_;
};

// The PNG's pixels scaled to `size` x `size`, as 32-bit BGRA with straight alpha (what an
// icon's colour bitmap holds). Decoded by WIC, which reads every PNG colour type and depth
// (the program's icons are 16 bits a channel, which icon resources do not take).
Result<std::vector<std::uint8_t>> decode_png(std::string_view png, int size) {
  ComScope com;
  auto failed = [](HRESULT result) {
    return make_error("o ícone não pôde ser lido: " + system_error_text(static_cast<DWORD>(result)));
  };
  IWICImagingFactory* raw_factory = nullptr;
  HRESULT result = ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(&raw_factory));
  if (FAILED(result)) return failed(result);
  ComPtr<IWICImagingFactory> factory(raw_factory);

  IWICStream* raw_stream = nullptr;
  if (FAILED(result = factory->CreateStream(&raw_stream))) return failed(result);
  ComPtr<IWICStream> stream(raw_stream);
  result = stream->InitializeFromMemory(
      reinterpret_cast<BYTE*>(const_cast<char*>(png.data())), static_cast<DWORD>(png.size()));
  if (FAILED(result)) return failed(result);

  IWICBitmapDecoder* raw_decoder = nullptr;
  result = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                            &raw_decoder);
  if (FAILED(result)) return failed(result);
  ComPtr<IWICBitmapDecoder> decoder(raw_decoder);
  IWICBitmapFrameDecode* raw_frame = nullptr;
  if (FAILED(result = decoder->GetFrame(0, &raw_frame))) return failed(result);
  ComPtr<IWICBitmapFrameDecode> frame(raw_frame);

  IWICFormatConverter* raw_converter = nullptr;
  if (FAILED(result = factory->CreateFormatConverter(&raw_converter))) return failed(result);
  ComPtr<IWICFormatConverter> converter(raw_converter);
  result = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA,
                                 WICBitmapDitherTypeNone, nullptr, 0.0,
                                 WICBitmapPaletteTypeCustom);
  if (FAILED(result)) return failed(result);

  IWICBitmapScaler* raw_scaler = nullptr;
  if (FAILED(result = factory->CreateBitmapScaler(&raw_scaler))) return failed(result);
  ComPtr<IWICBitmapScaler> scaler(raw_scaler);
  result = scaler->Initialize(converter.get(), static_cast<UINT>(size), static_cast<UINT>(size),
                              WICBitmapInterpolationModeFant);
  if (FAILED(result)) return failed(result);

  const UINT stride = static_cast<UINT>(size) * 4;
  std::vector<std::uint8_t> pixels(static_cast<size_t>(stride) * static_cast<UINT>(size));
  result = scaler->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data());
  if (FAILED(result)) return failed(result);
  return pixels;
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
  auto pixels = decode_png(*chosen, size);
  if (!pixels) return make_error(pixels.error());

  // A 32-bit top-down colour bitmap with its alpha channel; the mask is unused then.
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = size;
  header.bV5Height = -size;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP color = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                     DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (color == nullptr) return make_error("o ícone não pôde ser criado");
  std::memcpy(bits, pixels->data(), pixels->size());
  HBITMAP mask = ::CreateBitmap(size, size, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON handle = mask != nullptr ? ::CreateIconIndirect(&info) : nullptr;
  const DWORD error = ::GetLastError();
  ::DeleteObject(color);
  if (mask != nullptr) ::DeleteObject(mask);
  if (handle == nullptr) return make_error("o ícone não pôde ser criado: " + system_error_text(error));
  return UniqueIcon(handle);
}

}  // namespace orv::platform::windows_backend
