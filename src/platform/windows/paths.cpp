#include "platform/windows/paths.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "platform/windows/app_identity.hpp"

namespace orv::platform::windows_backend {
namespace {

// The folder as the shell reports it, in UTF-16 all the way into the path (a user name need
// not fit the system's code page).
Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id, const char* what) {
  PWSTR folder = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder);
  std::filesystem::path path;
  if (SUCCEEDED(result) && folder != nullptr) path = folder;
  ::CoTaskMemFree(folder);
  if (path.empty()) return make_error(std::string("não consegui determinar a pasta ") + what);
  return path;
}

}  // namespace

Result<std::filesystem::path> KnownFolderPaths::config_dir() const {
  auto base = known_folder(FOLDERID_RoamingAppData, "de dados do usuário");
  if (!base) return base;
  return *base / APP_ID;
}

Result<std::filesystem::path> KnownFolderPaths::downloads_dir() const {
  return known_folder(FOLDERID_Downloads, "de downloads");
}

}  // namespace orv::platform::windows_backend
