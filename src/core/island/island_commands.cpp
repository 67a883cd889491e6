/*
 * Answers the island page's two calls: one switches the island's form, the other checks a path,
 * collapses the island and sends the main window there.
 */
#include "core/island/island_commands.hpp"

#include "core/island/island.hpp"
#include "core/app.hpp"
#include "core/main_window.hpp"
#include "url/url_utf8.hpp"

namespace orv {

bool is_valid_island_path(std::string_view path) {
  // "//host/x" would resolve against the panel address to another host, so a second slash is
  // refused.
  if (path.empty() || path.front() != '/' || path.starts_with("//")) return false;
  if (path.find('\\') != std::string_view::npos) return false;
  if (!url::detail::is_valid_utf8(path)) return false;
  for (char32_t code_point : url::detail::decode_utf8(path)) {
    if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F)) return false;
  }
  return true;
}

CommandResult island_expand(App& app, const CallContext&, const Args& args) {
  set_island_expanded(app, args["expanded"].get<bool>());
  return nlohmann::ordered_json(nullptr);
}

CommandResult island_open(App& app, const CallContext&, const Args& args) {
  const std::string path = args["path"].get<std::string>();
  // A refused path changes nothing: the island keeps its form.
  if (!is_valid_island_path(path)) return make_error(INVALID_PATH);
  set_island_expanded(app, false);
  open_panel_path(app, path);
  return nlohmann::ordered_json(nullptr);
}

}  // namespace orv
