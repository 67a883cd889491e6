#pragma once

// The updater facility's two GETs over libsoup, the HTTP library WebKitGTK already loads into
// this process; the steps around them are the portable search_update, installing is left to
// the UpdateInstaller. TLS goes through GIO's backend and the system's certificate store,
// the same as the web views'.

#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/portable/update_endpoint.hpp"
#include "platform/updater.hpp"

namespace orv::platform::linux_backend {

class SoupUpdater final : public Updater {
 public:
  SoupUpdater(UpdaterSettings settings, std::unique_ptr<UpdateInstaller> installer);
  ~SoupUpdater() override;
  SoupUpdater(const SoupUpdater&) = delete;
  SoupUpdater& operator=(const SoupUpdater&) = delete;

  // On a worker thread; each call has an HTTP session of its own.
  Result<std::optional<DownloadedUpdate>> check() override;
  Status install(const DownloadedUpdate& update) override;
  void restart_on_exit() override;
  // From any thread: stops a transfer under way at once, and every later one.
  void cancel() override;

 private:
  UpdaterSettings settings_;
  std::unique_ptr<UpdateInstaller> installer_;
  GCancellable* cancellable_;
};

}  // namespace orv::platform::linux_backend
