#pragma once

// The updater facility's two GETs over WinHTTP, the system's own HTTP client (its TLS, its
// certificate store, the user's proxy settings); the steps around them are the portable
// search_update, installing is left to the UpdateInstaller.
//
// Redirects are followed here, one at a time and only to https; the answer is decompressed
// by WinHTTP and the size caps count the decompressed bytes. Every blocking step has the same
// time limits as on Linux. cancel() closes the request handle in use, which ends a blocking
// call at once; the worker touches no handle after it saw the cancellation.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/portable/update_endpoint.hpp"
#include "platform/portable/update_search.hpp"
#include "platform/updater.hpp"

namespace orv::platform::windows_backend {

class WinHttpUpdater final : public Updater {
 public:
  // Any thread.
  WinHttpUpdater(UpdaterSettings settings, std::unique_ptr<UpdateInstaller> installer);
  ~WinHttpUpdater() override;
  WinHttpUpdater(const WinHttpUpdater&) = delete;
  WinHttpUpdater& operator=(const WinHttpUpdater&) = delete;

  // On a worker thread; each call has a WinHTTP session of its own.
  Result<std::optional<DownloadedUpdate>> check() override;
  Status install(const DownloadedUpdate& update) override;
  void restart_on_exit() override;
  // From any thread: stops a transfer under way at once, and every later one.
  void cancel() override;

  // One GET with the limits of `kind`, as check() makes them; for tests.
  Result<HttpAnswer> get(const std::string& url, UpdateTransfer kind);

  struct Cancellation;

 private:
  UpdaterSettings settings_;
  std::unique_ptr<UpdateInstaller> installer_;
  std::shared_ptr<Cancellation> cancellation_;
};

// Where a redirect from `current` to `location` (a Location header, maybe relative) leads;
// nothing when it names no place. The caller then refuses anything but https.
std::optional<std::string> redirect_target(std::string_view current, std::string_view location);

}  // namespace orv::platform::windows_backend
