#include "core/quit.hpp"

#include "core/app.hpp"

namespace orv {

void quit_application(App& app, int status) {
  app.services.shell.exit(status);
}

}  // namespace orv
