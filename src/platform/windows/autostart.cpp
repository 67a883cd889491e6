#include "platform/windows/autostart.hpp"

#include "platform/windows/app_identity.hpp"
#include "platform/windows/registry.hpp"

namespace orv::platform::windows_backend {
namespace {

Error failure(std::string_view what, std::string_view detail) {
  return make_error(std::string(what) + ": " + std::string(detail));
}

}  // namespace

RunKeyAutostart::RunKeyAutostart() : run_key_(RUN_KEY), approved_key_(STARTUP_APPROVED_KEY) {}

RunKeyAutostart::RunKeyAutostart(std::wstring program, std::wstring run_key,
                                 std::wstring approved_key)
    : program_(std::move(program)),
      run_key_(std::move(run_key)),
      approved_key_(std::move(approved_key)) {}

Result<bool> RunKeyAutostart::is_enabled() {
  auto value = read_string_value(HKEY_CURRENT_USER, run_key_, APP_NAME);
  if (!value) return failure("não consegui ler o início automático", value.error());
  if (!*value || (*value)->empty()) return false;
  // Task Manager's switch: the first byte's lowest bit set means switched off.
  if (auto approved = read_binary_value(HKEY_CURRENT_USER, approved_key_, APP_NAME);
      approved && !approved->empty() && (static_cast<unsigned char>((*approved)[0]) & 1) != 0) {
    return false;
  }
  return true;
}

Status RunKeyAutostart::enable() {
  constexpr const char* WHAT = "não consegui ativar o início automático";
  std::wstring program = program_;
  if (program.empty()) {
    auto running = running_executable();
    if (!running) return failure(WHAT, running.error());
    program = *running;
  }
  if (Status written =
          write_string_value(HKEY_CURRENT_USER, run_key_, APP_NAME, quoted_program(program));
      !written) {
    return failure(WHAT, written.error());
  }
  // Turning it on here overrides an earlier "off" in Task Manager.
  if (Status cleared = delete_value(HKEY_CURRENT_USER, approved_key_, APP_NAME); !cleared) {
    return failure(WHAT, cleared.error());
  }
  return Status::success();
}

Status RunKeyAutostart::disable() {
  if (Status removed = delete_value(HKEY_CURRENT_USER, run_key_, APP_NAME); !removed) {
    return failure("não consegui desativar o início automático", removed.error());
  }
  return Status::success();
}

}  // namespace orv::platform::windows_backend
