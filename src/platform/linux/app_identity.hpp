#pragma once

// How the application names itself to the desktop.

namespace orv::platform::linux_backend {

// Folder name under the XDG base directories, and the autostart entry's file name.
inline constexpr const char* APP_ID = "br.com.zazudozariz.vesk";
inline constexpr const char* APP_NAME = "Orv Vesk";

}  // namespace orv::platform::linux_backend
