#pragma once

// Files packed into the program at build time (see cmake/EmbedFiles.cmake).

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orv::embedded {

struct Bundle {
  bool gzip = false;
  std::map<std::string_view, std::string_view> files;  // relative path -> stored bytes
};

// The local pages ("index.html", "config.html", "icon.png"), stored gzip-compressed.
const Bundle& ui_assets();
// The application icon's images ("32x32.png", "128x128.png", "128x128@2x.png").
const Bundle& icons();
// The static configuration documents ("orvvesk.conf.json", "capabilities/default.json").
const Bundle& config_data();

// The original bytes of `path`, inflated when the bundle is compressed; empty when absent.
std::optional<std::string> read(const Bundle& bundle, std::string_view path);

// The MIME type for a file name, by extension.
std::string_view mime_type(std::string_view path);

}  // namespace orv::embedded
