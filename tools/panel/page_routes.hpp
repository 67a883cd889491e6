#pragma once

#include <string>

#include "byte_stream.hpp"
#include "page_template.hpp"

typedef struct _SoupServerMessage SoupServerMessage;

namespace orv::panel {

// The panel's own addresses: the reachability probe, the start pages of the member and
// management areas, conversations, the island page, the sign-in pages, neutral pages,
// static assets and the test fixture pages. Every other path gets a generic page of its
// area, so any panel path the application builds shows something.
class PageRoutes {
 public:
  explicit PageRoutes(const PageTemplates& templates) : templates_(templates) {}

  void handle(SoupServerMessage* message) const;

 private:
  void reply_page(SoupServerMessage* message, const std::string& page_name,
                  PageFields fields) const;
  void reply_standalone(SoupServerMessage* message, const std::string& file_name,
                        const PageFields& fields) const;
  bool handle_fixture(SoupServerMessage* message, const std::string& path) const;

  const PageTemplates& templates_;
  ByteStreams byte_streams_;
};

}  // namespace orv::panel
