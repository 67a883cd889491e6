#pragma once

// The steps of an update check that do not depend on the HTTP client: ask for the manifest,
// keep only a newer version for this platform, download its installer and verify its
// signature. Each platform's updater supplies the two GETs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "platform/portable/update_endpoint.hpp"
#include "platform/updater.hpp"

namespace orv::platform {

// What a GET answered, the body already decompressed.
struct HttpAnswer {
  unsigned status = 0;
  std::vector<std::uint8_t> body;
};

// Which of the two transfers a GET is: they differ in size cap and time limits, and in how
// their errors read.
enum class UpdateTransfer { Manifest, Installer };

// One GET of `url`; the error text when the transfer failed (not for an HTTP status).
using UpdateGet = std::function<Result<HttpAnswer>(const std::string& url, UpdateTransfer)>;

// The update the server offers, downloaded and verified; empty when there is none.
Result<std::optional<DownloadedUpdate>> search_update(const UpdaterSettings& settings,
                                                      const UpdateGet& get);

}  // namespace orv::platform
