// orvvesk itself (its main() is built here under another name) with one door for end-to-end
// tests: each line on standard input, a JSON object {"page": text, "script": text}, is
// evaluated in the top-level web view whose address contains "page". The local pages load no
// test harness of their own; this is how a test calls a command from them, through the same
// bridge and permission checks the pages use.

#undef main

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include <nlohmann/json.hpp>

int orvvesk_main(int argc, char** argv);

namespace {

WebKitWebView* view_showing(const std::string& page) {
  WebKitWebView* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr && found == nullptr; item = item->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (child == nullptr || !WEBKIT_IS_WEB_VIEW(child)) continue;
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(child));
    if (uri != nullptr && std::string(uri).find(page) != std::string::npos) {
      found = WEBKIT_WEB_VIEW(child);
    }
  }
  g_list_free(windows);
  return found;
}

gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer) {
  gchar* line = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_NORMAL && line != nullptr) {
    auto request = nlohmann::json::parse(std::string_view(line, length), nullptr, false);
    if (request.is_object() && request["page"].is_string() && request["script"].is_string()) {
      if (WebKitWebView* view = view_showing(request["page"].get<std::string>())) {
        const std::string script = request["script"].get<std::string>();
        webkit_web_view_evaluate_javascript(view, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      }
    }
  }
  g_free(line);
  const bool open = status != G_IO_STATUS_EOF && status != G_IO_STATUS_ERROR &&
                    !(condition & (G_IO_HUP | G_IO_ERR));
  return open ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  // Watched by the program's main loop once it runs; the watch keeps the channel alive.
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, nullptr);
  g_io_channel_unref(input);
  return orvvesk_main(argc, argv);
}
