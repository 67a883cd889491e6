#include "platform/linux/autostart.hpp"

#include <glib.h>

#include <system_error>

#include "platform/portable/atomic_file.hpp"
#include "platform/linux/app_identity.hpp"
#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/paths.hpp"
#include "platform/linux/running_executable.hpp"

namespace orv::platform::linux_backend {
namespace {

constexpr const char* ENTRY_GROUP = "Desktop Entry";

Error failure(std::string_view what, std::string_view detail) {
  return make_error(std::string(what) + ": " + std::string(detail));
}

}  // namespace

std::string desktop_exec_argument(std::string_view program) {
  constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";
  const bool quote = program.find_first_of(RESERVED) != std::string_view::npos;
  std::string argument;
  if (quote) argument += '"';
  for (char c : program) {
    // Inside quotes these four are escaped with a backslash (the quoting rule)...
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) argument += '\\';
    // ...a percent sign would start a field code...
    if (c == '%') argument += '%';
    argument += c;
  }
  if (quote) argument += '"';
  // ...and the value as a whole is a string, whose own escapes apply first when read.
  std::string value;
  for (char c : argument) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '\n') {
      value += "\\n";
    } else if (c == '\t') {
      value += "\\t";
    } else {
      value += c;
    }
  }
  return value;
}

std::string autostart_entry(std::string_view program) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += std::string("Name=") + APP_NAME + "\n";
  text += "Exec=" + desktop_exec_argument(program) + "\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

XdgAutostart::XdgAutostart() = default;

XdgAutostart::XdgAutostart(std::filesystem::path program, std::filesystem::path entry)
    : program_(std::move(program)), entry_(std::move(entry)) {}

Result<std::filesystem::path> XdgAutostart::program() const {
  if (!program_.empty()) return program_;
  return running_executable();
}

Result<std::filesystem::path> XdgAutostart::entry() const {
  if (!entry_.empty()) return entry_;
  auto config = xdg_config_home();
  if (!config) return config;
  return *config / "autostart" / (std::string(APP_ID) + ".desktop");
}

Result<bool> XdgAutostart::is_enabled() {
  auto path = entry();
  if (!path) return Error{path.error()};
  std::error_code error;
  if (!std::filesystem::exists(*path, error)) {
    if (error) return failure("não consegui ler o início automático", error.message());
    return false;
  }
  GKeyFile* file = g_key_file_new();
  GError* raw_error = nullptr;
  const bool loaded = g_key_file_load_from_file(file, path->c_str(), G_KEY_FILE_NONE, &raw_error);
  GErrorPtr load_error(raw_error);
  bool enabled = true;
  if (loaded) {
    // Hidden=true is the standard way to switch an entry off; GNOME's own switch is the
    // second key. A key that is absent or unreadable leaves the entry on.
    auto flag = [&](const char* key) {
      GError* ignored = nullptr;
      const bool value = g_key_file_get_boolean(file, ENTRY_GROUP, key, &ignored);
      const bool present = ignored == nullptr;
      if (ignored) g_error_free(ignored);
      return std::pair{present, value};
    };
    if (auto [present, hidden] = flag("Hidden"); present && hidden) enabled = false;
    if (auto [present, on] = flag("X-GNOME-Autostart-enabled"); present && !on) enabled = false;
  }
  g_key_file_free(file);
  if (!loaded && !g_error_matches(load_error.get(), G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_PARSE) &&
      !g_error_matches(load_error.get(), G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_GROUP_NOT_FOUND)) {
    return failure("não consegui ler o início automático", load_error->message);
  }
  return enabled;
}

Status XdgAutostart::enable() {
  constexpr const char* WHAT = "não consegui ativar o início automático";
  auto path = entry();
  if (!path) return failure(WHAT, path.error());
  auto executable = program();
  if (!executable) return failure(WHAT, executable.error());
  std::error_code error;
  std::filesystem::create_directories(path->parent_path(), error);
  if (error) return failure(WHAT, error.message());
  Status written = write_file_atomically(*path, autostart_entry(executable->string()));
  if (!written) return failure(WHAT, written.error());
  return Status::success();
}

Status XdgAutostart::disable() {
  auto path = entry();
  if (!path) return failure("não consegui desativar o início automático", path.error());
  std::error_code error;
  std::filesystem::remove(*path, error);
  if (error) return failure("não consegui desativar o início automático", error.message());
  return Status::success();
}

}  // namespace orv::platform::linux_backend
