/*
 * Builds pages by reading HTML files and replacing "{{name}}" marks. render_in_layout fills the
 * fragment first and then sets the result into the layout, while render_standalone fills a single
 * file. A file that cannot be read is returned as an error for the caller to answer.
 */
#include "page_template.hpp"

#include "http_reply.hpp"

namespace orv::panel {

// Scans left to right, copying plain text up to each mark. With title "A&B", "Oi {{title}}!" has
// open 3 and close 10, gives "Oi A&amp;B", and resumes at 12 for the "!". Inserted text is not
// scanned again, so braces in a value stay literal.
std::string fill_placeholders(const std::string& text, const PageFields& fields,
                              const std::string& raw_content) {
  std::string out;
  out.reserve(text.size() + raw_content.size());
  std::size_t at = 0;
  while (true) {
    const std::size_t open = text.find("{{", at);
    const std::size_t close = open == std::string::npos ? open : text.find("}}", open + 2);
    // Also stops at a "{{" that is never closed; the append after the loop then copies it
    // unchanged.
    if (close == std::string::npos) break;
    out.append(text, at, open - at);
    const std::string name = text.substr(open + 2, close - open - 2);
    if (name == "content") {
      out += raw_content;
    } else if (auto found = fields.find(name); found != fields.end()) {
      out += html_escape(found->second);
    } else {
      out.append(text, open, close + 2 - open);
    }
    at = close + 2;
  }
  out.append(text, at, std::string::npos);
  return out;
}

Result<std::string> PageTemplates::render_in_layout(const std::string& page_name,
                                                    const PageFields& fields) const {
  auto layout = read_text_file(www_dir_ + "/layout.html");
  if (!layout) return make_error(layout.error());
  auto fragment = read_text_file(www_dir_ + "/pages/" + page_name + ".html");
  if (!fragment) return make_error(fragment.error());
  // The inner call passes no raw content, so "{{content}}" inside a fragment vanishes. Its output
  // enters the layout unescaped because its fields were escaped already.
  return fill_placeholders(*layout, fields, fill_placeholders(*fragment, fields));
}

Result<std::string> PageTemplates::render_standalone(const std::string& file_name,
                                                     const PageFields& fields) const {
  auto page = read_text_file(www_dir_ + "/" + file_name);
  if (!page) return make_error(page.error());
  return fill_placeholders(*page, fields);
}

}  // namespace orv::panel
