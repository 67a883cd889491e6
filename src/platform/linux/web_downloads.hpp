#pragma once

// Downloads of every web view of the shell's web context.
//
// WebKitGTK's own handling is not safe for the user's files: given a destination that exists
// it fails the download and deletes that file. So every download is written into a private
// folder (StagedDownload) and moved under a free name once complete; a failed or cancelled one
// leaves nothing. A download goes on only when the window whose page started it has download
// handlers; any other is cancelled before anything is written.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_shell.hpp"

namespace orv::platform::linux_backend {

class WebDownloads {
 public:
  // What the shell knows about a web view: the label and handlers of its window, if it still
  // has one.
  struct ViewOwner {
    std::string label;
    const WebViewHandlers* handlers = nullptr;
  };
  using FindOwner = std::function<std::optional<ViewOwner>(WebKitWebView*)>;

  WebDownloads(WebKitWebContext* context, FindOwner find_owner);
  // Reports nothing more; downloads still under way are cancelled and leave nothing behind.
  ~WebDownloads();
  WebDownloads(const WebDownloads&) = delete;
  WebDownloads& operator=(const WebDownloads&) = delete;

 private:
  class Running;

  void on_started(WebKitDownload* download);
  void forget(Running* running);

  FindOwner find_owner_;
  std::vector<std::unique_ptr<Running>> running_;
  gulong started_handler_ = 0;
  WebKitWebContext* context_;
};

}  // namespace orv::platform::linux_backend
