#include "platform/windows/opener.hpp"

#include <windows.h>

#include <shellapi.h>

#include "platform/portable/external_url.hpp"
#include "platform/windows/wide_text.hpp"

namespace orv::platform::windows_backend {

Status ShellOpener::open_url(const std::string& url) {
  auto checked = checked_external_url(url);
  if (!checked) return Error{checked.error()};
  const std::wstring address = widen(*checked);
  // Values above 32 mean success; the rest are error codes (SE_ERR_*).
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return Status::success();
  return make_error("não consegui abrir o endereço: " + system_error_text(::GetLastError()));
}

}  // namespace orv::platform::windows_backend
