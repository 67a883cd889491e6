#pragma once

// Start at sign-in through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/br.com.zazudozariz.vesk.desktop, launching this program's own
// executable with no arguments.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/autostart.hpp"

namespace orv::platform::linux_backend {

// A program path as one argument of an Exec key: quoted when it holds a character the Desktop
// Entry format reserves, escaped for the quoting and then for the string value.
std::string desktop_exec_argument(std::string_view program);

// The entry's whole text for `program`.
std::string autostart_entry(std::string_view program);

class XdgAutostart final : public Autostart {
 public:
  // The running executable, and the entry under $XDG_CONFIG_HOME.
  XdgAutostart();
  // For tests: a given executable and entry file.
  XdgAutostart(std::filesystem::path program, std::filesystem::path entry);

  Result<bool> is_enabled() override;
  Status enable() override;
  Status disable() override;

 private:
  Result<std::filesystem::path> program() const;
  Result<std::filesystem::path> entry() const;

  std::filesystem::path program_;  // empty: /proc/self/exe
  std::filesystem::path entry_;    // empty: under $XDG_CONFIG_HOME, looked up per call
};

}  // namespace orv::platform::linux_backend
