#include "core/deep_links.hpp"

#include <iostream>

#include <nlohmann/json.hpp>

#include "core/browser_login_commands.hpp"
#include "core/app.hpp"
#include "core/deep_link_path.hpp"
#include "core/main_window.hpp"
#include "url/form_urlencoded.hpp"

namespace orv {
namespace {

std::optional<std::string> first_value(const url::FormPairs& pairs, std::string_view key) {
  for (const auto& [name, value] : pairs) {
    if (name == key) return value;
  }
  return std::nullopt;
}

bool is_login_link(const url::Url& link) {
  return link.scheme() == LINK_SCHEME && link.has_host() && link.hostname() == LOGIN_HOST;
}

void handle_payload(App& app, const std::string& payload) {
  if (auto urls = parse_link_payload(payload)) handle_deep_links(app, *urls);
}

}  // namespace

void handle_deep_links(App& app, const std::vector<url::Url>& urls) {
  for (const url::Url& link : urls) {
    if (!is_login_link(link)) continue;
    const auto pairs = url::parse_form_urlencoded(link.query().value_or(""));
    auto code = first_value(pairs, "code");
    auto state = first_value(pairs, "state");
    if (code && state) complete_browser_login(app, *code, *state);
    return;
  }
  for (const url::Url& link : urls) {
    if (link.scheme() != LINK_SCHEME) continue;
    if (auto path = deep_link_path(link)) {
      open_panel_path(app, *path);
      return;
    }
  }
}

std::optional<std::vector<url::Url>> parse_link_payload(std::string_view payload) {
  auto parsed = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return std::nullopt;
  std::vector<url::Url> urls;
  for (const auto& item : parsed) {
    if (!item.is_string()) return std::nullopt;
    auto link = url::parse(item.get_ref<const std::string&>());
    if (!link) return std::nullopt;
    urls.push_back(std::move(*link));
  }
  return urls;
}

void start_deep_links(App& app) {
  platform::DeepLinks* links = app.services.deep_links;
  if (!links) return;
  if (Status registered = links->register_schemes(); !registered) {
    std::cerr << "orvvesk:// não registrado: " << registered.error() << '\n';
  }
  if (auto at_start = links->start_links()) {
    std::vector<url::Url> urls;
    for (const auto& text : *at_start) {
      if (auto link = url::parse(text)) urls.push_back(std::move(*link));
    }
    handle_deep_links(app, urls);
  }
  links->on_new_links([&app](const std::string& payload) { handle_payload(app, payload); });
}

}  // namespace orv
