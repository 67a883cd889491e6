#pragma once

// The URL schemes for the current user, the XDG way: a desktop entry in
// $XDG_DATA_HOME/applications that declares the schemes and starts this executable with the
// link, and that entry as the default handler of each scheme in $XDG_CONFIG_HOME/mimeapps.list.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/deep_links.hpp"

namespace orv::platform::linux_backend {

struct DeepLinkFiles {
  std::filesystem::path program;        // what the entry starts
  std::filesystem::path desktop_entry;  // .../applications/<id>.desktop
  std::filesystem::path mimeapps_list;  // .../mimeapps.list
};

// The running executable and the user's XDG folders.
Result<DeepLinkFiles> user_deep_link_files();

// The desktop entry's whole text.
std::string scheme_handler_entry(const std::filesystem::path& program,
                                 const std::vector<std::string>& schemes);

class XdgDeepLinks final : public DeepLinks {
 public:
  // `schemes` in lower case; `args` are this process's own arguments (program path first).
  // Without `files`, the user's own are found when registering.
  XdgDeepLinks(std::vector<std::string> schemes, const std::vector<std::string>& args,
               std::optional<DeepLinkFiles> files = std::nullopt);

  Status register_schemes() override;
  std::optional<std::vector<std::string>> start_links() override;
  void on_new_links(std::function<void(const std::string& payload)> listener) override;
  void accept_arguments(const std::vector<std::string>& args) override;

 private:
  std::vector<std::string> schemes_;
  std::optional<DeepLinkFiles> files_;
  std::optional<std::string> current_;
  std::function<void(const std::string&)> listener_;
};

}  // namespace orv::platform::linux_backend
