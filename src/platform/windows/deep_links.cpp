#include "platform/windows/deep_links.hpp"

#include <nlohmann/json.hpp>

#include "platform/portable/link_arguments.hpp"
#include "platform/windows/app_identity.hpp"
#include "platform/windows/registry.hpp"
#include "platform/windows/wide_text.hpp"

namespace orv::platform::windows_backend {

std::wstring scheme_open_command(const std::wstring& program) {
  // The link is quoted too: the shell puts it in place of %1 as it is, spaces included.
  return quoted_program(program) + L" \"%1\"";
}

RegistryDeepLinks::RegistryDeepLinks(std::vector<std::string> schemes,
                                     const std::vector<std::string>& args, std::wstring program,
                                     std::wstring classes_key)
    : schemes_(std::move(schemes)),
      program_(std::move(program)),
      classes_key_(std::move(classes_key)),
      current_(link_argument(args, schemes_)) {}

Status RegistryDeepLinks::register_schemes() {
  std::wstring program = program_;
  if (program.empty()) {
    auto running = running_executable();
    if (!running) return Error{running.error()};
    program = *running;
  }
  for (const auto& scheme : schemes_) {
    const std::wstring key = classes_key_ + L"\\" + widen(scheme);
    const std::wstring description = std::wstring(L"URL:") + APP_NAME;
    Status written = write_string_value(HKEY_CURRENT_USER, key, nullptr, description);
    if (written) written = write_string_value(HKEY_CURRENT_USER, key, L"URL Protocol", L"");
    if (written) {
      written = write_string_value(HKEY_CURRENT_USER, key + L"\\shell\\open\\command", nullptr,
                                   scheme_open_command(program));
    }
    if (!written) return written;
  }
  return Status::success();
}

std::optional<std::vector<std::string>> RegistryDeepLinks::start_links() {
  if (!current_) return std::nullopt;
  return std::vector<std::string>{*current_};
}

void RegistryDeepLinks::on_new_links(std::function<void(const std::string& payload)> listener) {
  listener_ = std::move(listener);
}

void RegistryDeepLinks::accept_arguments(const std::vector<std::string>& args) {
  auto link = link_argument(args, schemes_);
  if (!link) return;
  current_ = *link;
  if (listener_) listener_(nlohmann::json::array({*link}).dump());
}

}  // namespace orv::platform::windows_backend
