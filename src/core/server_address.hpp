#pragma once

// The rules for the panel's address: which typed addresses are accepted and how they are
// stored, whether a URL belongs to the panel server, and which area of the panel a page is in.

#include <array>
#include <string_view>

#include "support/result.hpp"
#include "url/url.hpp"

namespace orv {

enum class PanelArea { Admin, Member, Undetermined };

inline constexpr std::string_view ADMIN_PREFIX = "/admin";
// Pages under these paths say nothing about the area the user is in.
inline constexpr std::array<std::string_view, 3> AREA_NEUTRAL_PREFIXES = {"/a/", "/media/",
                                                                          "/member/"};
// Name suffixes of hosts on the user's own network, each with its leading dot.
inline constexpr std::array<std::string_view, 6> LOCAL_NAME_SUFFIXES = {
    ".localhost", ".local", ".lan", ".internal", ".home.arpa", ".ts.net"};

inline constexpr std::string_view EXAMPLE_PANEL_ADDRESS = "https://painel.suaempresa.com.br";
inline constexpr std::string_view INVALID_ADDRESS_MESSAGE =
    "Endereço inválido. Ex.: https://painel.suaempresa.com.br";
inline constexpr std::string_view UNSUPPORTED_SCHEME_MESSAGE =
    "Use um endereço http:// ou https://";
static_assert(INVALID_ADDRESS_MESSAGE.ends_with(EXAMPLE_PANEL_ADDRESS));
inline constexpr std::string_view PUBLIC_HTTP_MESSAGE =
    "O app só aceita http:// na rede interna (localhost, IP privado, nome .local/.lan ou "
    "Tailscale). Para um endereço público, use https://.";

// The typed text as a panel address (http or https, path "/", no query), or the message
// that tells the user why it is refused.
Result<url::Url> validate_panel_address(std::string_view typed);

// Whether the URL's host is on the user's own network: loopback and private IPv4 and IPv6
// ranges, the shared address space of mesh VPNs, single-label names and local suffixes.
bool is_local_network_host(const url::Url& url);

// Whether two URLs have the same tuple origin. Opaque origins (data:, file:) and blob: URLs
// never match, not even themselves.
bool same_panel_server(const url::Url& a, const url::Url& b);

PanelArea panel_area(const url::Url& panel, const url::Url& page);

}  // namespace orv
