#pragma once

// The URL schemes for the current user, the Windows way: for each scheme a key
// HKCU\Software\Classes\<scheme> marked "URL Protocol" whose shell\open\command starts this
// executable with the link as its one argument: "<executable>" "%1".

#include <optional>
#include <string>
#include <vector>

#include "platform/deep_links.hpp"

namespace orv::platform::windows_backend {

inline constexpr const wchar_t* USER_CLASSES_KEY = L"Software\\Classes";

// The command line the shell runs for a link of a registered scheme.
std::wstring scheme_open_command(const std::wstring& program);

class RegistryDeepLinks final : public DeepLinks {
 public:
  // `schemes` in lower case; `args` are this process's own arguments (program path first).
  // For tests, `program` and `classes_key` (under HKEY_CURRENT_USER) replace the running
  // executable and the user's classes.
  RegistryDeepLinks(std::vector<std::string> schemes, const std::vector<std::string>& args,
                    std::wstring program = {}, std::wstring classes_key = USER_CLASSES_KEY);

  Status register_schemes() override;
  std::optional<std::vector<std::string>> start_links() override;
  void on_new_links(std::function<void(const std::string& payload)> listener) override;
  void accept_arguments(const std::vector<std::string>& args) override;

 private:
  std::vector<std::string> schemes_;
  std::wstring program_;
  std::wstring classes_key_;
  std::optional<std::string> current_;
  std::function<void(const std::string&)> listener_;
};

}  // namespace orv::platform::windows_backend
