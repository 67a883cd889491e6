#pragma once

// Start at sign-in through the user's Run key:
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run, value "Orv Vesk" = "<executable>" with no
// arguments. Switched off in Task Manager (its StartupApproved entry) counts as off.

#include <string>

#include "platform/autostart.hpp"

namespace orv::platform::windows_backend {

inline constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* STARTUP_APPROVED_KEY =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

class RunKeyAutostart final : public Autostart {
 public:
  // The running executable and the user's own keys.
  RunKeyAutostart();
  // For tests: a given executable and keys under HKEY_CURRENT_USER.
  RunKeyAutostart(std::wstring program, std::wstring run_key, std::wstring approved_key);

  Result<bool> is_enabled() override;
  Status enable() override;
  Status disable() override;

 private:
  std::wstring program_;  // empty: the running executable
  std::wstring run_key_;
  std::wstring approved_key_;
};

}  // namespace orv::platform::windows_backend
