// What the shell gives back to the system while none of its windows is on screen.

#include <memory>
#include <string>
#include <vector>

#include "shell_fixture.hpp"

namespace orv::test {
namespace {

struct Fetch {
  bool done = false;
  std::vector<std::string> names;
};

// The sites whose resources the engine's processes hold in their in-memory caches, or
// nothing when they do not answer in time.
std::optional<std::vector<std::string>> memory_cached_sites(WebWindow& window) {
  WebKitWebsiteDataManager* manager =
      webkit_web_context_get_website_data_manager(webkit_web_view_get_context(window.web_view()));
  // Owned by the callback: an answer that comes after the time-out still has a place to go.
  auto fetch = std::make_shared<Fetch>();
  webkit_website_data_manager_fetch(
      manager, WEBKIT_WEBSITE_DATA_MEMORY_CACHE, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Fetch>> owner(static_cast<std::shared_ptr<Fetch>*>(data));
        GList* records = webkit_website_data_manager_fetch_finish(
            WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
        for (GList* item = records; item != nullptr; item = item->next) {
          (*owner)->names.emplace_back(
              webkit_website_data_get_name(static_cast<WebKitWebsiteData*>(item->data)));
        }
        g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        (*owner)->done = true;
      },
      new std::shared_ptr<Fetch>(fetch));
  if (!spin_until([&] { return fetch->done; })) return std::nullopt;
  return fetch->names;
}

bool memory_cache_empty(WebWindow& window) {
  auto sites = memory_cached_sites(window);
  return sites && sites->empty();
}

class HiddenMemoryTest : public ShellTest {};

TEST_F(HiddenMemoryTest, InMemoryCacheIsDroppedWhenTheLastShownWindowHides) {
  server().page("/styled.html",
                "<!doctype html><link rel=stylesheet href=\"/styled.css\"><p>styled</p>");
  server().page("/styled.css", "p { color: green }");
  WebWindow& main = open_loaded("hide-main", server().url(Origin::A, "/styled.html"));
  WebWindow& other = open_loaded("hide-other", server().url(Origin::A, "/styled.html"));
  auto cached = memory_cached_sites(main);
  ASSERT_TRUE(cached.has_value());
  ASSERT_FALSE(cached->empty()) << "a loaded page leaves nothing in the in-memory cache";

  // One window still shows its page: the cache stays.
  main.hide();
  spin_until([] { return false; }, 500ms);
  ASSERT_TRUE((cached = memory_cached_sites(main)).has_value());
  EXPECT_FALSE(cached->empty());

  other.hide();
  EXPECT_TRUE(spin_until([&] { return memory_cache_empty(main); }));

  // Shown again, the page is still there and loads what it needs anew.
  main.show();
  main.reload();
  EXPECT_TRUE(spin_until([&] { return !memory_cache_empty(main); }));
}

}  // namespace
}  // namespace orv::test
