#include "platform/linux/opener.hpp"

#include <gio/gio.h>

#include "platform/linux/gobject_ptr.hpp"

namespace orv::platform::linux_backend {

Status GioOpener::open_url(const std::string& url) {
  GError* raw_error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error)) return Status::success();
  GErrorPtr error(raw_error);
  return make_error(error ? error->message : "não consegui abrir o endereço");
}

}  // namespace orv::platform::linux_backend
