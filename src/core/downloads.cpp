#include "core/downloads.hpp"

#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "platform/portable/download_names.hpp"
#include "url/url.hpp"
#include "url/url_utf8.hpp"
#include "platform/portable/utf8_path.hpp"

namespace orv {
namespace {

constexpr const char* DONE_TITLE = "Download concluído";
constexpr const char* FAILED_TITLE = "Download não concluído";

const char* state_text(DownloadState state) {
  switch (state) {
    case DownloadState::Started:
      return "started";
    case DownloadState::Done:
      return "done";
    case DownloadState::Failed:
      return "failed";
  }
  return "failed";
}

// The address as the URL's serialisation, so one download has one key whatever form the
// engine reported it in.
std::string address_text(const std::string& url) {
  auto parsed = url::parse(url);
  return parsed ? parsed->href() : url;
}

void send_event(App& app, const std::string& url, DownloadState state,
                const std::optional<std::string>& name) {
  // Without a main window the event has nobody to go to.
  if (platform::Window* window = app.main_window()) {
    window->eval(download_event_script(url, state, name));
  }
}

}  // namespace

void DownloadTable::insert(const std::string& url, std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(url, std::move(path));
}

std::optional<std::filesystem::path> DownloadTable::remove(const std::string& url) {
  std::lock_guard lock(mutex_);
  auto node = entries_.extract(url);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

std::string download_file_name(const std::optional<std::filesystem::path>& path) {
  if (!path) return platform::UNNAMED_DOWNLOAD;
  const std::string last = platform::path_to_utf8(path->filename());
  if (last.empty()) return platform::UNNAMED_DOWNLOAD;
  return url::detail::to_valid_utf8(last);
}

std::string download_event_script(const std::string& url, DownloadState state,
                                  const std::optional<std::string>& name) {
  // The page may read the members in this order.
  nlohmann::ordered_json detail;
  detail["name"] = name ? nlohmann::ordered_json(*name) : nlohmann::ordered_json(nullptr);
  detail["state"] = state_text(state);
  detail["url"] = url;
  return "window.dispatchEvent(new CustomEvent('vesk-download',{detail:" +
         detail.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "}))";
}

void on_download_requested(App& app, const platform::DownloadRequest& request) {
  const std::string url = address_text(request.url);
  app.state.downloads.insert(url, request.destination);
  send_event(app, url, DownloadState::Started, std::nullopt);
}

void on_download_finished(App& app, const platform::DownloadOutcome& outcome) {
  const std::string url = address_text(outcome.url);
  std::optional<std::filesystem::path> announced = app.state.downloads.remove(url);
  const std::string name = download_file_name(outcome.path ? outcome.path : announced);
  send_event(app, url, outcome.succeeded ? DownloadState::Done : DownloadState::Failed, name);
  if (outcome.succeeded) {
    app.services.notifier.notify(DONE_TITLE, name + " está na pasta Downloads.");
  } else {
    app.services.notifier.notify(FAILED_TITLE, "Não deu para baixar " + name + ".");
  }
}

void install_download_handlers(App& app, platform::WebViewHandlers& handlers) {
  handlers.download_requested = [&app](const platform::DownloadRequest& request) {
    on_download_requested(app, request);
  };
  handlers.download_finished = [&app](const platform::DownloadOutcome& outcome) {
    on_download_finished(app, outcome);
  };
}

}  // namespace orv
