#pragma once

// The updater facility over libcurl: the manifest exchange, the download and the minisign
// check are portable; installing is left to the platform's UpdateInstaller.

#include <atomic>
#include <memory>
#include <string>

#include "platform/updater.hpp"

namespace orv::platform {

struct UpdaterSettings {
  // The update endpoint with its "{{target}}", "{{arch}}" and "{{current_version}}" holes.
  std::string endpoint;
  // The minisign public key file's text in base64.
  std::string public_key;
  // The running version.
  std::string current_version;
  std::string target;  // "linux"
  std::string arch;    // "x86_64"
};

// Time limits of the network steps.
inline constexpr long CONNECT_TIMEOUT_SECONDS = 15;
inline constexpr long MANIFEST_TIMEOUT_SECONDS = 30;
// A download slower than this many bytes per second for LOW_SPEED_SECONDS is given up.
inline constexpr long LOW_SPEED_BYTES = 1024;
inline constexpr long LOW_SPEED_SECONDS = 30;
inline constexpr long MAX_REDIRECTS = 5;
inline constexpr size_t MAX_INSTALLER_BYTES = size_t{512} << 20;

// The machine's architecture as update manifests name it.
const char* manifest_arch();

// The endpoint with its holes filled in.
std::string expand_endpoint(const UpdaterSettings& settings);

// Whether the updater may fetch `url`: https anywhere, plain http only on a loopback address
// (127.0.0.0/8, ::1). Answers the URL to hand to the HTTP client, or the error text.
Result<std::string> checked_update_url(std::string_view url);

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
