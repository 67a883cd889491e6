#pragma once

// The main window's downloads: the table of downloads under way, the "vesk-download" event
// that tells the page how each one goes, and the notification when one ends. Where the file
// goes and what it is called is the shell's business (the user's Downloads folder, never
// over an existing file); this side only reports.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/window_shell.hpp"

namespace orv {

class App;

// Downloads under way: address text -> the file the download is meant to become. Two
// downloads of one address at once share an entry; the later start replaces the path.
class DownloadTable {
 public:
  void insert(const std::string& url, std::filesystem::path path);
  // Takes the entry out and answers its path, if there was one.
  std::optional<std::filesystem::path> remove(const std::string& url);

 private:
  std::mutex mutex_;
  std::map<std::string, std::filesystem::path> entries_;
};

enum class DownloadState { Started, Done, Failed };

// The name the page and the user see: the last component of `path` as text (bytes that are
// not UTF-8 become U+FFFD), or "arquivo" without one.
std::string download_file_name(const std::optional<std::filesystem::path>& path);

// The script that hands the page its "vesk-download" event; the name is null for a start.
std::string download_event_script(const std::string& url, DownloadState state,
                                  const std::optional<std::string>& name);

void on_download_requested(App& app, const platform::DownloadRequest& request);
void on_download_finished(App& app, const platform::DownloadOutcome& outcome);

// Makes a window's web view report its downloads here.
void install_download_handlers(App& app, platform::WebViewHandlers& handlers);

}  // namespace orv
