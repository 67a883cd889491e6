// The panel address rules: what the setup page may store, which URLs are the panel's, and
// which area of the panel a page shows.

#include "core/server_address.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using orv::PanelArea;

constexpr const char* INVALID = "Endereço inválido. Ex.: https://painel.suaempresa.com.br";
constexpr const char* SCHEME = "Use um endereço http:// ou https://";
constexpr const char* PUBLIC_HTTP =
    "O app só aceita http:// na rede interna (localhost, IP privado, nome .local/.lan ou "
    "Tailscale). Para um endereço público, use https://.";

TEST(PanelAddressMessages, AreTheExactTexts) {
  EXPECT_EQ(orv::INVALID_ADDRESS_MESSAGE, INVALID);
  EXPECT_EQ(orv::UNSUPPORTED_SCHEME_MESSAGE, SCHEME);
  EXPECT_EQ(orv::PUBLIC_HTTP_MESSAGE, PUBLIC_HTTP);
  EXPECT_TRUE(orv::url::parse(orv::EXAMPLE_PANEL_ADDRESS).has_value());
}

struct AddressCase {
  std::string typed;
  std::string stored;  // empty when refused
  std::string message = "";
};

class ValidatePanelAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(ValidatePanelAddress, AcceptsAndNormalisesOrExplains) {
  const AddressCase& c = GetParam();
  const auto result = orv::validate_panel_address(c.typed);
  if (c.stored.empty()) {
    ASSERT_FALSE(result.ok()) << result->href();
    EXPECT_EQ(result.error(), c.message);
  } else {
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->href(), c.stored);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Normalising, ValidatePanelAddress,
    testing::Values(AddressCase{"  https://painel.example.com/admin?x=1  ",
                                "https://painel.example.com/"},
                    // Unicode blanks (no-break space, ideographic space, line separator) count too.
                    AddressCase{"\u00A0\u3000https://painel.example.com/chat?voz=1\u2028\n",
                                "https://painel.example.com/"},
                    AddressCase{"HTTP://LOCALHOST:8080/Admin", "http://localhost:8080/"},
                    AddressCase{"https://user:pw@painel.example.com:8443/x#frag",
                                "https://user:pw@painel.example.com:8443/#frag"},
                    AddressCase{"https://painel.example.com:443", "https://painel.example.com/"},
                    AddressCase{"https://bücher.example/", "https://xn--bcher-kva.example/"}));

INSTANTIATE_TEST_SUITE_P(
    Refusing, ValidatePanelAddress,
    testing::Values(AddressCase{"", "", INVALID}, AddressCase{"   ", "", INVALID},
                    AddressCase{"painel.example.com", "", INVALID},
                    AddressCase{"https://", "", INVALID},
                    AddressCase{"https://exa mple.com/", "", INVALID},
                    AddressCase{"https://[::1/", "", INVALID},
                    AddressCase{"https://painel.example.com:99999/", "", INVALID},
                    // The scheme is judged before the host.
                    AddressCase{"ftp://192.168.1.20/", "", SCHEME},
                    AddressCase{"file:///etc/passwd", "", SCHEME},
                    AddressCase{"javascript:alert(1)", "", SCHEME},
                    AddressCase{"wss://painel.example.com/", "", SCHEME},
                    AddressCase{"http://painel.example.com/", "", PUBLIC_HTTP},
                    AddressCase{"http://8.8.8.8/", "", PUBLIC_HTTP}));

struct HostCase {
  const char* url;
  bool local;
};

class LocalNetworkHost : public testing::TestWithParam<HostCase> {};

TEST_P(LocalNetworkHost, ByKindOfHost) {
  const auto url = orv::url::parse(GetParam().url);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(orv::is_local_network_host(*url), GetParam().local);
  // Over http exactly these hosts pass validation; over https every host does.
  const auto http = orv::validate_panel_address(GetParam().url);
  EXPECT_EQ(http.ok(), GetParam().local);
  if (!http.ok()) {
    EXPECT_EQ(http.error(), PUBLIC_HTTP);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ipv4, LocalNetworkHost,
    testing::Values(HostCase{"http://192.168.1.20:8080/", true}, HostCase{"http://10.1.2.3/", true},
                    HostCase{"http://127.0.0.1/", true}, HostCase{"http://127.255.0.9/", true},
                    HostCase{"http://172.16.0.1/", true}, HostCase{"http://172.31.255.255/", true},
                    HostCase{"http://172.15.0.1/", false}, HostCase{"http://172.32.0.1/", false},
                    HostCase{"http://100.64.0.1/", true}, HostCase{"http://100.127.1.1/", true},
                    HostCase{"http://100.63.255.255/", false},
                    HostCase{"http://100.128.0.1/", false}, HostCase{"http://169.254.1.1/", false},
                    HostCase{"http://0.0.0.0/", false}, HostCase{"http://8.8.8.8/", false},
                    HostCase{"http://192.169.1.1/", false},
                    // Legacy spellings are judged by the address they stand for.
                    HostCase{"http://0xC0.0xA8.1.20/", true}, HostCase{"http://2130706433/", true},
                    HostCase{"http://0x08080808/", false}));

INSTANTIATE_TEST_SUITE_P(
    Ipv6, LocalNetworkHost,
    testing::Values(HostCase{"http://[::1]/", true}, HostCase{"http://[fd12::1]/", true},
                    HostCase{"http://[FC00::5]:8080/", true}, HostCase{"http://[fe80::1]/", false},
                    HostCase{"http://[::]/", false}, HostCase{"http://[::2]/", false},
                    HostCase{"http://[2001:db8::1]/", false},
                    HostCase{"http://[::ffff:192.168.1.1]/", false}));

INSTANTIATE_TEST_SUITE_P(
    Names, LocalNetworkHost,
    testing::Values(HostCase{"http://localhost/", true}, HostCase{"http://LOCALHOST./", true},
                    HostCase{"http://intranet/", true}, HostCase{"http://servidor:3000/", true},
                    HostCase{"http://painel.local/", true}, HostCase{"http://painel.local./", true},
                    HostCase{"http://nas.lan/", true}, HostCase{"http://app.internal/", true},
                    HostCase{"http://pc.home.arpa/", true}, HostCase{"http://a.localhost/", true},
                    HostCase{"http://maquina.tail1234.ts.net/", true},
                    HostCase{"http://home.arpa/", false}, HostCase{"http://ts.net/", false},
                    HostCase{"http://painel.example.com/", false},
                    HostCase{"http://painellocal.com/", false},
                    HostCase{"http://painel.local.evil.test/", false},
                    HostCase{"http://notlan/x.lan", true}, HostCase{"http://x.lan.com/", false}));

TEST(LocalNetworkHost, NoHostOrOnlyDotsIsRefused) {
  EXPECT_FALSE(orv::is_local_network_host(*orv::url::parse("http://./")));
  EXPECT_FALSE(orv::is_local_network_host(*orv::url::parse("http://.../")));
  EXPECT_FALSE(orv::is_local_network_host(*orv::url::parse("file:///srv")));
  EXPECT_FALSE(orv::is_local_network_host(*orv::url::parse("sc://intranet/")));
  EXPECT_FALSE(orv::is_local_network_host(*orv::url::parse("mailto:a@localhost")));
}

struct ServerCase {
  const char* page;
  bool same;
};

class SamePanelServer : public testing::TestWithParam<ServerCase> {};

TEST_P(SamePanelServer, ComparesOrigins) {
  const auto panel = orv::url::parse("https://painel.example.com/");
  const auto page = orv::url::parse(GetParam().page);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(orv::same_panel_server(*panel, *page), GetParam().same);
  EXPECT_EQ(orv::same_panel_server(*page, *panel), GetParam().same);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SamePanelServer,
    testing::Values(ServerCase{"https://painel.example.com/admin/chat?x#y", true},
                    ServerCase{"https://painel.example.com:443/", true},
                    ServerCase{"https://u:p@PAINEL.example.com/", true},
                    // Blob URLs are never the panel, whichever origin made them.
                    ServerCase{"blob:https://painel.example.com/5f1c", false},
                    ServerCase{"http://painel.example.com/", false},
                    ServerCase{"https://painel.example.com:8443/", false},
                    ServerCase{"https://painel.example.com.evil.test/", false},
                    ServerCase{"https://painel.example.com@evil.test/", false},
                    ServerCase{"wss://painel.example.com/", false},
                    ServerCase{"data:text/html,x", false}, ServerCase{"blob:5f1c", false}));

TEST(SamePanelServerOpaque, NeverMatchesEvenItself) {
  for (const char* text : {"data:text/html,hi", "file:///srv/painel", "sc://painel/"}) {
    const auto url = orv::url::parse(text);
    EXPECT_FALSE(orv::same_panel_server(*url, *url)) << text;
  }
}

TEST(SamePanelServerAddresses, ComparesAddressValuesNotSpellings) {
  const auto panel = orv::url::parse("http://192.168.1.20:8080/");
  EXPECT_TRUE(orv::same_panel_server(*panel, *orv::url::parse("http://0xC0A80114:8080/x")));
  EXPECT_FALSE(orv::same_panel_server(*panel, *orv::url::parse("http://192.168.1.20/")));
  const auto v6 = orv::url::parse("http://[fd12::1]/");
  EXPECT_TRUE(orv::same_panel_server(*v6, *orv::url::parse("http://[fd12:0::0:1]:80/")));
}

struct AreaCase {
  const char* page;
  PanelArea area;
};

class PanelAreaOfPage : public testing::TestWithParam<AreaCase> {};

TEST_P(PanelAreaOfPage, FollowsThePath) {
  const auto panel = orv::url::parse("https://painel.example.com/");
  const auto page = orv::url::parse(GetParam().page);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(orv::panel_area(*panel, *page), GetParam().area);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PanelAreaOfPage,
    testing::Values(AreaCase{"https://painel.example.com/admin", PanelArea::Admin},
                    AreaCase{"https://painel.example.com/admin/", PanelArea::Admin},
                    AreaCase{"https://painel.example.com/admin/chat?id=3", PanelArea::Admin},
                    AreaCase{"https://painel.example.com/admin?x=1#y", PanelArea::Admin},
                    AreaCase{"https://painel.example.com/", PanelArea::Member},
                    AreaCase{"https://painel.example.com/chat?voz=1", PanelArea::Member},
                    AreaCase{"https://painel.example.com/administrador", PanelArea::Member},
                    AreaCase{"https://painel.example.com/Admin", PanelArea::Member},
                    AreaCase{"https://painel.example.com/x/admin", PanelArea::Member},
                    // The path is compared as serialised, still percent-encoded.
                    AreaCase{"https://painel.example.com/%61dmin", PanelArea::Member},
                    AreaCase{"https://painel.example.com/a/../admin/x", PanelArea::Admin},
                    AreaCase{"https://painel.example.com/member/", PanelArea::Undetermined},
                    AreaCase{"https://painel.example.com/member/perfil", PanelArea::Undetermined},
                    AreaCase{"https://painel.example.com/media/x.png", PanelArea::Undetermined},
                    AreaCase{"https://painel.example.com/a/abc", PanelArea::Undetermined},
                    AreaCase{"https://painel.example.com/member", PanelArea::Member},
                    AreaCase{"https://painel.example.com/ab", PanelArea::Member},
                    AreaCase{"https://painel.example.com:8443/admin", PanelArea::Undetermined},
                    AreaCase{"http://painel.example.com/admin", PanelArea::Undetermined},
                    AreaCase{"https://outro.example.com/admin", PanelArea::Undetermined},
                    AreaCase{"data:text/html,/admin", PanelArea::Undetermined}));

TEST(PanelAreaConstants, AreInTheirFixedOrder) {
  EXPECT_EQ(orv::ADMIN_PREFIX, "/admin");
  EXPECT_EQ(orv::AREA_NEUTRAL_PREFIXES,
            (std::array<std::string_view, 3>{"/a/", "/media/", "/member/"}));
  EXPECT_EQ(orv::LOCAL_NAME_SUFFIXES,
            (std::array<std::string_view, 6>{".localhost", ".local", ".lan", ".internal",
                                             ".home.arpa", ".ts.net"}));
}

}  // namespace
