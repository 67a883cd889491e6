#pragma once

// Opens URLs with the desktop's default handler through GIO, which follows the user's
// mimeapps.list (x-scheme-handler/http, https, mailto).

#include "platform/opener.hpp"

namespace orv::platform::linux_backend {

class GioOpener final : public Opener {
 public:
  Status open_url(const std::string& url) override;
};

}  // namespace orv::platform::linux_backend
