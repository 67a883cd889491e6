/*
 * Maps a request path to an answer by testing addresses in a fixed order: the setup probe, assets,
 * test fixtures, then the pages of an area. For the pages, handle strips the admin prefix, picks
 * the area and fills a common set of fields; each branch adds its own fields and passes them to a
 * template. Whatever no branch takes ends at the generic page. The templates are held by reference
 * and must outlive the routes.
 */
#include "page_routes.hpp"

#include <libsoup/soup.h>

#include <string_view>

#include "http_reply.hpp"

namespace orv::panel {

namespace {

constexpr std::string_view kAdminPrefix = "/admin";

enum class Area { Admin, Member, Neutral };

struct AreaText {
  const char* id;
  const char* label;
};

AreaText area_text(Area area) {
  switch (area) {
    case Area::Admin:
      return {"gestao", "Gestão"};
    case Area::Member:
      return {"membro", "Área do membro"};
    case Area::Neutral:
      return {"neutro", "Conteúdo compartilhado"};
  }
  // Reached only if area holds a value outside the enumerators; the switch has no default, so
  // compilers can warn when a new Area is not handled.
  return {"membro", "Área do membro"};
}

// Asset and download names are single path segments of plain characters, so a request can
// never reach outside the www folder.
bool is_plain_file_name(std::string_view name) {
  // Refusing a leading dot rules out "." and "..", and the character set below has no slash,
  // backslash or percent sign. So "app.js" passes, while "../app.js", "a/b.js" and "a%2Fb.js"
  // fail.
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

// A UUID string has 36 characters, 4 of them hyphens, so the code is 32 hexadecimal digits and can
// go into a link without escaping.
std::string random_code() {
  gchar* uuid = g_uuid_string_random();
  std::string code(uuid);
  g_free(uuid);
  std::erase(code, '-');
  return code;
}

// With no reserved characters allowed through and FALSE for UTF-8, everything but letters, digits
// and "-._~" is percent-encoded: "a&b=c" becomes "a%26b%3Dc".
std::string uri_component(const std::string& text) {
  gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string result(escaped);
  g_free(escaped);
  return result;
}

// Only web addresses may be framed by the fixture page; anything else becomes a blank frame.
std::string frame_address(const std::optional<std::string>& requested) {
  if (!requested) return "about:blank";
  if (requested->starts_with("http://") || requested->starts_with("https://")) return *requested;
  return "about:blank";
}

}  // namespace

void PageRoutes::reply_page(SoupServerMessage* message, const std::string& page_name,
                            PageFields fields) const {
  auto page = templates_.render_in_layout(page_name, fields);
  if (!page) {
    // The template error, such as a fragment that could not be read, becomes the body of the 500
    // answer, so the cause shows in the browser.
    reply(message, SOUP_STATUS_INTERNAL_SERVER_ERROR, "text/plain; charset=utf-8",
          page.error() + "\n");
    return;
  }
  reply(message, SOUP_STATUS_OK, "text/html; charset=utf-8", *page);
}

void PageRoutes::reply_standalone(SoupServerMessage* message, const std::string& file_name,
                                  const PageFields& fields) const {
  auto page = templates_.render_standalone(file_name, fields);
  if (!page) {
    reply(message, SOUP_STATUS_INTERNAL_SERVER_ERROR, "text/plain; charset=utf-8",
          page.error() + "\n");
    return;
  }
  reply(message, SOUP_STATUS_OK, "text/html; charset=utf-8", *page);
}

// Returns true once it has taken charge of the answer. On false nothing has been sent, and handle
// replies 404; a new branch must keep to that, or a request would be answered twice or not at all.
bool PageRoutes::handle_fixture(SoupServerMessage* message, const std::string& path) const {
  if (path == "/__e2e/harness.js") {
    reply_file(message, templates_.www_dir() + "/e2e/harness.js");
    return true;
  }
  if (path == "/__e2e/fixtures.js") {
    reply_file(message, templates_.www_dir() + "/e2e/fixtures.js");
    return true;
  }
  const PageFields fixture_fields = {{"title", "Página de teste"},
                                     {"area", "membro"},
                                     {"area_label", "Testes"},
                                     {"prefix", ""},
                                     {"path", path_with_query(message)}};
  if (path == "/__e2e/links") {
    reply_page(message, "e2e_links", fixture_fields);
    return true;
  }
  if (path == "/__e2e/frames") {
    // Copied because the shared fields are const and only this page needs frame_url.
    PageFields fields = fixture_fields;
    fields["frame_url"] = frame_address(query_param(message, "frame"));
    reply_page(message, "e2e_frames", std::move(fields));
    return true;
  }
  if (path == "/__e2e/frame-child") {
    reply_standalone(message, "e2e/frame_child.html", {{"path", path_with_query(message)}});
    return true;
  }
  constexpr std::string_view download_prefix = "/__e2e/download/";
  if (path.starts_with(download_prefix)) {
    // For "/__e2e/download/dados.csv" the name is "dados.csv". It only labels the download: the
    // same rows are sent whatever the name.
    const std::string name = path.substr(download_prefix.size());
    if (!is_plain_file_name(name)) return false;
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    // The name goes between the quotes unescaped. That relies on is_plain_file_name refusing
    // quotes, semicolons and control characters, so widening its set means escaping here.
    soup_message_headers_replace(headers, "Content-Disposition",
                                 ("attachment; filename=\"" + name + "\"").c_str());
    reply(message, SOUP_STATUS_OK, "text/csv; charset=utf-8",
          "data;conversas;avaliacao\n2024-05-02;42;4.8\n2024-05-03;37;4.6\n");
    return true;
  }
  constexpr std::string_view bytes_prefix = "/__e2e/bytes/";
  if (path.starts_with(bytes_prefix)) {
    const std::string name = path.substr(bytes_prefix.size());
    if (!is_plain_file_name(name)) return false;
    // Hands the message over to byte_streams_ and sends no reply here, unlike the other fixtures.
    byte_streams_.start(message, name);
    return true;
  }
  return false;
}

void PageRoutes::handle(SoupServerMessage* message) const {
  const std::string path = request_path(message);

  // Must come before the area logic: the path also starts with the admin prefix and would
  // otherwise get the generic HTML page.
  if (path == "/admin/api/setup-status") {
    // The setup page probes this with a no-cors fetch from the application's own origin;
    // only reachability counts, but a readable answer helps a person trying it by hand.
    soup_message_headers_replace(soup_server_message_get_response_headers(message),
                                 "Access-Control-Allow-Origin", "*");
    reply_json(message, SOUP_STATUS_OK, {{"ok", true}});
    return;
  }
  if (path.starts_with("/assets/")) {
    const std::string name = path.substr(std::string_view("/assets/").size());
    if (!is_plain_file_name(name)) return reply_not_found(message);
    return reply_file(message, templates_.www_dir() + "/assets/" + name);
  }
  if (path.starts_with("/__e2e/")) {
    if (!handle_fixture(message, path)) reply_not_found(message);
    return;
  }

  // The slash is part of the prefix test so that "/admin" and "/admin/chat" count as management
  // but "/administrar" does not.
  const bool admin = path == kAdminPrefix || path.starts_with(std::string(kAdminPrefix) + "/");
  // Dropping the prefix lets both areas share the tests below: "/admin/chat" and "/chat" both give
  // "/chat", and "/admin" alone gives an empty rest, which becomes "/".
  std::string rest = admin ? path.substr(kAdminPrefix.size()) : path;
  if (rest.empty()) rest = "/";
  // These prefixes need their trailing slash, so "/member/7" is neutral while "/member" belongs to
  // the member area.
  const bool neutral = !admin && (path.starts_with("/member/") || path.starts_with("/a/") ||
                                  path.starts_with("/media/"));
  const Area area = admin ? Area::Admin : (neutral ? Area::Neutral : Area::Member);
  const AreaText text = area_text(area);

  // Fields common to the area pages. prefix lets a template build links that stay in the same
  // area, and is empty outside management.
  PageFields fields = {{"area", text.id},
                       {"area_label", text.label},
                       {"prefix", admin ? std::string(kAdminPrefix) : ""},
                       {"path", path_with_query(message)}};

  if (rest == "/ilha" && !neutral) return reply_standalone(message, "island.html", fields);
  if (rest == "/" && !neutral) {
    fields["title"] = admin ? "Gestão" : "Início";
    return reply_page(message, admin ? "admin_home" : "member_home", std::move(fields));
  }
  if (rest == "/chat" && !neutral) {
    // Comparing the optional directly makes a missing parameter false, so only "voz=1" selects
    // voice; "voz=0" or no query gives a text conversation.
    const bool voice = query_param(message, "voz") == "1";
    fields["title"] = voice ? "Conversa por voz" : "Nova conversa";
    fields["chat_mode"] = voice ? "voz" : "texto";
    return reply_page(message, "chat", std::move(fields));
  }
  if (admin && rest == "/entrar-no-app") {
    const auto state = query_param(message, "state");
    const auto challenge = query_param(message, "challenge");
    // An empty value is treated like a missing one, so the application link is built only when
    // both state and challenge have content.
    if (!state || !challenge || state->empty() || challenge->empty()) {
      fields["title"] = "Pedido de entrada incompleto";
      return reply_page(message, "sign_in_incomplete", std::move(fields));
    }
    fields["title"] = "Entrar no aplicativo";
    fields["state"] = *state;
    fields["challenge"] = *challenge;
    // Each load of the page makes a new code. The state is percent-encoded so that an "&" in it
    // cannot begin another link parameter; HTML escaping happens later, when the template places
    // the field.
    fields["app_link"] =
        "orvvesk://login?code=" + random_code() + "&state=" + uri_component(*state);
    return reply_page(message, "sign_in", std::move(fields));
  }
  if (admin && rest == "/api/desktop-handoff/claim") {
    const auto verifier = query_param(message, "verifier");
    fields["title"] = "Aplicativo conectado";
    fields["code"] = query_param(message, "code").value_or("");
    // Only the length of the verifier is put on the page, not its text. A missing verifier and an
    // empty one both show 0.
    fields["verifier_length"] = std::to_string(verifier ? verifier->size() : 0);
    return reply_page(message, "handoff_claim", std::move(fields));
  }
  // Unmatched paths answer 200 with the area's label as title: "/admin/qualquer" shows "Gestão".
  // Only assets and fixtures, handled earlier, can end in a 404.
  fields["title"] = text.label;
  reply_page(message, "generic", std::move(fields));
}

}  // namespace orv::panel
