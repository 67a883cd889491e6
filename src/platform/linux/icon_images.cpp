#include "platform/linux/icon_images.hpp"

#include <string>
#include <string_view>

namespace orv::platform::linux_backend {
namespace {

// The PNG decoder takes a file cut short for a whole picture with its missing rows blank;
// a complete file ends with its IEND chunk.
bool ends_whole(const std::string& png) {
  static constexpr std::string_view IEND("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
  return png.size() > IEND.size() && std::string_view(png).substr(png.size() - IEND.size()) == IEND;
}

}  // namespace

Result<std::vector<GObjectPtr<GdkPixbuf>>> decode_icon(const Icon& icon) {
  if (icon.png_images.empty()) return make_error("nenhuma imagem");
  std::vector<GObjectPtr<GdkPixbuf>> images;
  for (const std::string& png : icon.png_images) {
    if (!ends_whole(png)) return make_error("imagem PNG incompleta");
    auto loader =
        GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return make_error("sem leitor de PNG");
    GError* raw = nullptr;
    const bool written = gdk_pixbuf_loader_write(
        loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), &raw);
    GErrorPtr write_error(raw);
    raw = nullptr;
    // Closed in every case: a loader finalized open complains.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw : nullptr);
    GErrorPtr close_error(raw);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (pixbuf == nullptr) {
      const GErrorPtr& error = write_error ? write_error : close_error;
      return make_error(error ? error->message : "imagem ilegível");
    }
    images.push_back(GObjectPtr<GdkPixbuf>::retain(pixbuf));
  }
  return images;
}

GVariant* icon_pixmaps(const std::vector<GObjectPtr<GdkPixbuf>>& images) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& image : images) {
    auto rgba = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(image.get(), FALSE, 0, 0, 0));
    if (!rgba) continue;
    const int width = gdk_pixbuf_get_width(rgba.get());
    const int height = gdk_pixbuf_get_height(rgba.get());
    const int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
    std::string argb;
    argb.reserve(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      const guchar* row = pixels + static_cast<ptrdiff_t>(y) * stride;
      for (int x = 0; x < width; ++x) {
        const guchar* pixel = row + x * 4;  // R, G, B, A
        argb.push_back(static_cast<char>(pixel[3]));
        argb.push_back(static_cast<char>(pixel[0]));
        argb.push_back(static_cast<char>(pixel[1]));
        argb.push_back(static_cast<char>(pixel[2]));
      }
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", width, height, bytes);
  }
  return g_variant_builder_end(&builder);
}

}  // namespace orv::platform::linux_backend
