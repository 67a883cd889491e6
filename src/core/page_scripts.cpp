#include "core/page_scripts.hpp"

#include <nlohmann/json.hpp>

#include "platform/portable/embedded.hpp"

namespace orv::embedded {
// "desktop.js", "links.js", "frames.js" (src/core/page_scripts).
const Bundle& page_scripts();
}  // namespace orv::embedded

namespace orv {
namespace {

// Where the link script expects the local pages' host, as a script string literal.
constexpr std::string_view LOCAL_HOST_SLOT = "'{{LOCAL_PAGE_HOST}}'";

std::string script(std::string_view name) {
  // Part of the build: a missing one is a defect of the build, never a run-time condition.
  return embedded::read(embedded::page_scripts(), name).value();
}

}  // namespace

std::vector<platform::InitScript> main_window_scripts(const platform::LocalOrigin& local_origin) {
  using platform::ScriptFrames;
  std::string links = script("links.js");
  if (auto slot = links.find(LOCAL_HOST_SLOT); slot != std::string::npos) {
    links.replace(slot, LOCAL_HOST_SLOT.size(), nlohmann::json(local_origin.host).dump());
  }
  return {
      {script("desktop.js"), ScriptFrames::TopOnly},
      {std::move(links), ScriptFrames::TopOnly},
      {script("frames.js"), ScriptFrames::AllFrames},
  };
}

}  // namespace orv
