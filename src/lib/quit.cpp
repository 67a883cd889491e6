#include "lib/quit.hpp"

#include "lib/app.hpp"

namespace orv {

void quit_application(App& app, int status) {
  app.services.shell.exit(status);
}

}  // namespace orv
