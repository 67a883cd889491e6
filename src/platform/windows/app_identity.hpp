#pragma once

// How the application names itself to Windows.

namespace orv::platform::windows_backend {

// Folder name under the roaming application data, and the base of kernel object names.
inline constexpr const wchar_t* APP_ID = L"br.com.zazudozariz.vesk";
// The Run value's name (what Task Manager lists among startup programs).
inline constexpr const wchar_t* APP_NAME = L"Orv Vesk";

}  // namespace orv::platform::windows_backend
