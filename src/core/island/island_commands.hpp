#pragma once

// The island page's commands: switching the island's form and opening a panel screen in the
// main window.

#include <string_view>

#include "core/commands.hpp"

namespace orv {

inline constexpr const char* INVALID_PATH = "caminho inválido";

// A path the island may open: starts with a single "/", holds no backslash, and is valid
// UTF-8 with no control character (below U+0020, or U+007F to U+009F). A query or fragment
// may follow.
bool is_valid_island_path(std::string_view path);

CommandResult island_expand(App& app, const CallContext& context, const Args& args);
CommandResult island_open(App& app, const CallContext& context, const Args& args);

}  // namespace orv
