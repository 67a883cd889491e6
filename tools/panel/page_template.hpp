#pragma once

#include <map>
#include <string>

#include "support/result.hpp"

namespace orv::panel {

// Values for the "{{name}}" placeholders of a page; each is HTML-escaped when placed.
using PageFields = std::map<std::string, std::string>;

// Pages are files under the www folder: "layout.html" frames every panel page and places the
// page's own fragment, "pages/<name>.html", at "{{content}}". Files are read at every request
// so they can be edited while the server runs. A placeholder without a value stays as it is,
// which makes a missing field visible on the page.
class PageTemplates {
 public:
  explicit PageTemplates(std::string www_dir) : www_dir_(std::move(www_dir)) {}

  Result<std::string> render_in_layout(const std::string& page_name,
                                       const PageFields& fields) const;
  // A page that brings its own document (no layout), such as the island page.
  Result<std::string> render_standalone(const std::string& file_name,
                                        const PageFields& fields) const;

  const std::string& www_dir() const { return www_dir_; }

 private:
  std::string www_dir_;
};

std::string fill_placeholders(const std::string& text, const PageFields& fields,
                              const std::string& raw_content = {});

}  // namespace orv::panel
