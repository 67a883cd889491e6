#include "platform/linux/web_context.hpp"

#include "platform/linux/app_identity.hpp"
#include "platform/linux/local_scheme.hpp"

namespace orv::platform::linux_backend {

WebDataFolders default_web_data_folders() {
  return {std::filesystem::path(g_get_user_data_dir()) / APP_ID,
          std::filesystem::path(g_get_user_cache_dir()) / APP_ID};
}

GObjectPtr<WebKitWebContext> create_web_context(const WebDataFolders& folders,
                                                const LocalOrigin& local_origin) {
  const std::string data = folders.data.string();
  const std::string cache = folders.cache.string();
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));

  // The data manager keeps local storage, IndexedDB and caches in its folders, but cookies
  // stay in memory unless given a file of their own.
  const std::string cookies = (folders.data / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  auto context = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  register_local_scheme(context.get(), local_origin);
  return context;
}

}  // namespace orv::platform::linux_backend
