#pragma once

// Text at the Win32 boundary: the program's strings are UTF-8, the API's are UTF-16.

#include <windows.h>

#include <string>
#include <string_view>

namespace orv::platform::windows_backend {

// Invalid UTF-8 becomes U+FFFD, as MultiByteToWideChar does without MB_ERR_INVALID_CHARS.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's text for a Win32 error code (GetLastError), in UTF-8.
std::string system_error_text(DWORD error);

}  // namespace orv::platform::windows_backend
