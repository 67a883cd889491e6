#pragma once

#include <cstdint>
#include <string>

#include "e2e_harness.hpp"
#include "page_routes.hpp"
#include "page_template.hpp"
#include "panel_options.hpp"
#include "support/result.hpp"
#include "request_log.hpp"

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;

namespace orv::panel {

// The HTTP server: listens on the chosen address, logs each request, and hands it to the
// test harness endpoints or to the panel's pages.
class PanelServer {
 public:
  explicit PanelServer(const PanelOptions& options);
  ~PanelServer();
  PanelServer(const PanelServer&) = delete;
  PanelServer& operator=(const PanelServer&) = delete;

  // Opens the request log, starts listening and, when asked, writes the chosen port to the
  // port file (atomically, so a reader never sees a partial number).
  Status start();
  void stop();

  std::uint16_t port() const { return port_; }
  std::string base_url() const;

  // Answers one request; called by the server's catch-all handler.
  void dispatch(SoupServerMessage* message);

 private:
  Status write_port_file() const;

  PanelOptions options_;
  PageTemplates templates_;
  PageRoutes routes_;
  E2eHarness harness_;
  RequestLog log_;
  SoupServer* server_ = nullptr;
  std::uint16_t port_ = 0;
};

}  // namespace orv::panel
