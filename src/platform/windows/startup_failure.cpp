/*
 * Tells of a failed start on standard error when that handle is usable, otherwise in a message
 * box.
 */
#include "platform/windows/startup_failure.hpp"

#include "platform/windows/wide_text.hpp"

namespace orv::platform::windows_backend {

bool leads_somewhere(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  // A handle value can be neither null nor INVALID_HANDLE_VALUE and still be unusable; GetFileType
  // then answers FILE_TYPE_UNKNOWN.
  return ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

void report_startup_failure(const std::string& text) {
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (leads_somewhere(error)) {
    const std::string line = text + "\n";
    DWORD written = 0;
    ::WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return;
  }
  ::MessageBoxW(nullptr, widen(text).c_str(), L"Orv Vesk", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace orv::platform::windows_backend
