#pragma once

// The updater facility over libcurl: the manifest exchange, the download and the minisign
// check are portable; installing is left to the platform's UpdateInstaller.

#include <atomic>
#include <memory>
#include <string>

#include "platform/update_endpoint.hpp"
#include "platform/updater.hpp"

namespace orv::platform {

class CurlUpdater final : public Updater {
 public:
  // Call on the main thread before any other thread uses libcurl.
  CurlUpdater(UpdaterSettings settings, std::unique_ptr<UpdateInstaller> installer);
  ~CurlUpdater() override;

  Result<std::optional<DownloadedUpdate>> check() override;
  Status install(const DownloadedUpdate& update) override;
  void restart_on_exit() override;
  void cancel() override { cancelled_ = true; }

 private:
  UpdaterSettings settings_;
  std::unique_ptr<UpdateInstaller> installer_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace orv::platform
