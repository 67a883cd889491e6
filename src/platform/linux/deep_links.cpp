#include "platform/linux/deep_links.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/portable/atomic_file.hpp"
#include "platform/portable/link_arguments.hpp"
#include "platform/linux/app_identity.hpp"
#include "platform/linux/autostart.hpp"
#include "platform/linux/mimeapps_list.hpp"
#include "platform/linux/paths.hpp"
#include "platform/linux/running_executable.hpp"

namespace orv::platform::linux_backend {
namespace {

// Not the application's own id: a packaged launcher of that name must stay visible in menus.
const std::string HANDLER_ENTRY = std::string(APP_ID) + ".url-handler.desktop";

Result<std::filesystem::path> xdg_data_home() {
  // The base-directory convention ignores relative values.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return std::filesystem::path(data);
  }
  auto home = home_dir();
  if (!home) return home;
  return *home / ".local" / "share";
}

// Writes `content` unless the file already holds exactly that. A symbolic link (a user's
// dotfiles) is followed, so the link stays and its target gets the new text; the file keeps
// its permissions.
Status replace_file(const std::filesystem::path& path, const std::string& content) {
  if (read_whole_file(path) == content) return Status::success();
  std::error_code error;
  std::filesystem::path target = path;
  if (std::filesystem::is_symlink(path, error)) {
    target = std::filesystem::canonical(path, error);
    if (error) return make_error(path.string() + ": " + error.message());
  }
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) return make_error(target.parent_path().string() + ": " + error.message());
  struct stat before {};
  const bool existed = ::stat(target.c_str(), &before) == 0;
  if (Status written = write_file_atomically(target, content); !written) {
    return make_error(target.string() + ": " + written.error());
  }
  ::chmod(target.c_str(), existed ? (before.st_mode & 07777) : 0644);
  return Status::success();
}

}  // namespace

Result<DeepLinkFiles> user_deep_link_files() {
  auto program = running_executable();
  if (!program) return Error{program.error()};
  auto data = xdg_data_home();
  if (!data) return Error{data.error()};
  auto config = xdg_config_home();
  if (!config) return Error{config.error()};
  return DeepLinkFiles{*program, *data / "applications" / HANDLER_ENTRY, *config / "mimeapps.list"};
}

std::string scheme_handler_entry(const std::filesystem::path& program,
                                 const std::vector<std::string>& schemes) {
  std::string mime_types;
  for (const auto& scheme : schemes) mime_types += "x-scheme-handler/" + scheme + ";";
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += std::string("Name=") + APP_NAME + "\n";
  text += "Exec=" + desktop_exec_argument(program.string()) + " %u\n";
  text += "MimeType=" + mime_types + "\n";
  text += "NoDisplay=true\n";
  text += "Terminal=false\n";
  return text;
}

XdgDeepLinks::XdgDeepLinks(std::vector<std::string> schemes, const std::vector<std::string>& args,
                           std::optional<DeepLinkFiles> files)
    : schemes_(std::move(schemes)),
      files_(std::move(files)),
      current_(link_argument(args, schemes_)) {}

Status XdgDeepLinks::register_schemes() {
  auto files = files_ ? Result<DeepLinkFiles>(*files_) : user_deep_link_files();
  if (!files) return make_error(files.error());
  if (Status entry =
          replace_file(files->desktop_entry, scheme_handler_entry(files->program, schemes_));
      !entry) {
    return entry;
  }
  std::error_code error;
  const bool has_list = std::filesystem::exists(files->mimeapps_list, error);
  auto existing = has_list ? read_whole_file(files->mimeapps_list) : std::string();
  // A list that is there but cannot be read is never replaced by one holding only our keys.
  if (error || !existing) {
    return make_error("não consegui ler " + files->mimeapps_list.string());
  }
  std::string list = std::move(*existing);
  for (const auto& scheme : schemes_) {
    list = set_default_application(list, "x-scheme-handler/" + scheme,
                                   files->desktop_entry.filename().string());
  }
  return replace_file(files->mimeapps_list, list);
}

std::optional<std::vector<std::string>> XdgDeepLinks::start_links() {
  if (!current_) return std::nullopt;
  return std::vector<std::string>{*current_};
}

void XdgDeepLinks::on_new_links(std::function<void(const std::string& payload)> listener) {
  listener_ = std::move(listener);
}

void XdgDeepLinks::accept_arguments(const std::vector<std::string>& args) {
  auto link = link_argument(args, schemes_);
  if (!link) return;
  current_ = *link;
  if (listener_) listener_(nlohmann::json::array({*link}).dump());
}

}  // namespace orv::platform::linux_backend
