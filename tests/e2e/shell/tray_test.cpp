// The Linux tray's parts: accelerator texts of menu entries, the icon's images, and the tray's
// menu on the session bus, changed from another thread and clicked by a host.

#include <gio/gio.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/menu_accelerator.hpp"
#include "platform/linux/tray.hpp"
#include "shell_fixture.hpp"

namespace orv::test {
namespace {

using platform::Icon;
using platform::MenuItem;
using platform::linux_backend::LinuxTray;
using platform::linux_backend::MenuAccelerator;
using platform::linux_backend::parse_menu_accelerator;

// A file that cannot be opened gives an empty string and no error, so callers have to check the
// size where it matters.
std::string icon_file(const char* name) {
  std::ifstream in(std::string(ORV_ICONS_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// --- accelerators ---

struct AcceleratorCase {
  const char* text;
  // Empty means that the text must be refused.
  std::optional<MenuAccelerator> expected;
};

class MenuAcceleratorTest : public ::testing::TestWithParam<AcceleratorCase> {};

TEST_P(MenuAcceleratorTest, ReadsModifiersAndOneKey) {
  // The text is printed on failure, since the generated test names carry only an index.
  EXPECT_EQ(parse_menu_accelerator(GetParam().text), GetParam().expected) << GetParam().text;
}

constexpr auto CTRL = GDK_CONTROL_MASK;

// The accepted rows show that modifier names ignore case and that "R" means the plain key `r`
// without Shift. As "+" separates the parts, the plus key has to be spelled "Plus" and "Ctrl++" is
// refused. The refused rows also cover an empty part, two keys, a key before its modifier, a
// repeated modifier, a modifier alone and unknown names.
INSTANTIATE_TEST_SUITE_P(
    Tray, MenuAcceleratorTest,
    ::testing::Values(
        AcceleratorCase{"CmdOrCtrl+R", MenuAccelerator{GDK_KEY_r, CTRL}},
        AcceleratorCase{"CmdOrCtrl+,", MenuAccelerator{GDK_KEY_comma, CTRL}},
        AcceleratorCase{"commandorcontrol+r", MenuAccelerator{GDK_KEY_r, CTRL}},
        AcceleratorCase{
            "Shift+Alt+F4",
            MenuAccelerator{GDK_KEY_F4, GdkModifierType(GDK_SHIFT_MASK | GDK_MOD1_MASK)}},
        AcceleratorCase{"Ctrl+Space", MenuAccelerator{GDK_KEY_space, CTRL}},
        AcceleratorCase{"Ctrl+Plus", MenuAccelerator{GDK_KEY_plus, CTRL}},
        AcceleratorCase{"", std::nullopt}, AcceleratorCase{"Ctrl+", std::nullopt},
        AcceleratorCase{"Ctrl++", std::nullopt}, AcceleratorCase{"+R", std::nullopt},
        AcceleratorCase{"Ctrl+R+S", std::nullopt}, AcceleratorCase{"R+Ctrl", std::nullopt},
        AcceleratorCase{"Ctrl+Ctrl+R", std::nullopt}, AcceleratorCase{"Ctrl", std::nullopt},
        AcceleratorCase{"Hyper+R", std::nullopt}, AcceleratorCase{"Ctrl+NoSuchKey", std::nullopt},
        AcceleratorCase{"Ctrl+\t", std::nullopt}));

// --- the icon ---

TEST(DefaultIconImages, UnreadableImagesFailAndTheShippedOnesAreRead) {
  const std::string png = icon_file("32x32.png");
  // Catches a missing file, which icon_file() returns as an empty string. Otherwise the "cut
  // short" row below would test an empty image and not half a picture.
  ASSERT_GT(png.size(), 100u);
  EXPECT_TRUE(shell().set_default_icon(Icon{{png, icon_file("128x128.png")}}).ok());
  // The last row pairs a good picture with an empty one: a single bad image has to fail the whole
  // icon.
  const std::pair<const char*, Icon> unreadable[] = {
      {"no image", Icon{}},
      {"not a picture", Icon{{"not a picture"}}},
      {"cut short", Icon{{png.substr(0, png.size() / 2)}}},
      {"one of two empty", Icon{{png, ""}}},
  };
  for (const auto& [name, icon] : unreadable) {
    EXPECT_FALSE(shell().set_default_icon(icon).ok()) << name;
  }
}

// --- the menu on the session bus ---

// A second connection to the session bus, as a tray host has: calls to the tray's own
// connection are answered by the main loop the test spins meanwhile.
class BusPeer {
 public:
  BusPeer() {
    GError* error = nullptr;
    // g_bus_get_sync() would hand out the connection shared by the whole process. Connecting by
    // address gives this peer a private one with its own bus name.
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    EXPECT_NE(address, nullptr);
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    EXPECT_NE(connection_, nullptr);
  }
  ~BusPeer() { g_object_unref(connection_); }

  // The reply, or null on an error.
  GVariant* call(const char* dest, const char* path, const char* interface, const char* method,
                 GVariant* args) {
    struct Pending {
      bool done = false;
      GVariant* reply = nullptr;
    } pending;
    // Asynchronous because the tray answers on this same thread: a blocking call would stop the
    // loop that has to produce the reply. The callback writes to `pending` on this stack frame,
    // and the 10 s call timeout ends before the 15 s default of the wait below.
    g_dbus_connection_call(
        connection_, dest, path, interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* pending = static_cast<Pending*>(data);
          // An error is dropped and shows up as a null reply. A reply that is not null belongs to
          // the caller, who has to unref it.
          pending->reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          pending->done = true;
        },
        &pending);
    EXPECT_TRUE(spin_until([&] { return pending.done; }));
    return pending.reply;
  }

 private:
  GDBusConnection* connection_ = nullptr;
};

// The label and D-Bus id of the menu's first entry.
std::pair<std::string, int> first_entry(BusPeer& peer, const char* dest) {
  // An empty property list asks for all properties. In the call below, 0 is the root entry and -1
  // sets no limit on the depth.
  const char* none[] = {nullptr};
  GVariant* reply = peer.call(dest, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(ii^as)", 0, -1, none));
  if (reply == nullptr) return {"", -1};
  // Child 0 of the reply is the layout's revision and child 1 the root entry, made of id,
  // properties and children. The children are boxed in variants, so the first one has to be
  // unwrapped before its id and properties can be read.
  GVariant* root = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  GVariant* boxed = g_variant_get_child_value(children, 0);
  GVariant* entry = g_variant_get_variant(boxed);
  gint32 id = 0;
  GVariant* properties = nullptr;
  g_variant_get_child(entry, 0, "i", &id);
  properties = g_variant_get_child_value(entry, 1);
  const char* label = "";
  g_variant_lookup(properties, "label", "&s", &label);
  // `label` points into `properties`, so it is copied before the values are released.
  std::pair<std::string, int> out{label, id};
  for (GVariant* value : {properties, entry, boxed, children, root, reply}) g_variant_unref(value);
  return out;
}

TEST(TrayMenuOnTheBus, TextSetFromAnotherThreadIsShownAndClicksReportTheId) {
  LinuxTray tray;
  std::vector<std::string> clicked;
  tray.set_menu_handler([&](const std::string& id) { clicked.push_back(id); });
  ASSERT_TRUE(tray.set_menu({MenuItem::plain("update", "Procurar atualização"),
                             MenuItem::plain("quit", "Sair")})
                  .ok());
  ASSERT_TRUE(tray.show_icon({"main", "Orv Vesk", Icon{{icon_file("32x32.png")}}}).ok());
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // The menu is addressed by this connection's unique name. The string is copied before the
  // reference is dropped.
  const std::string dest = g_dbus_connection_get_unique_name(bus);
  g_object_unref(bus);
  BusPeer peer;

  auto entry = tray.entry("update");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(tray.entry("nothing"), nullptr);
  // Joined at once, so set_text() has returned before the polling starts.
  std::thread([entry] { entry->set_text("Procurando atualização…"); }).join();
  std::pair<std::string, int> shown;
  // Each check is a full bus round trip that spins the loop itself, which gives the new text time
  // to arrive. The id kept in `shown` comes from the same reply as the matching label and is used
  // for the click.
  ASSERT_TRUE(spin_until([&] {
    shown = first_entry(peer, dest.c_str());
    return shown.first == "Procurando atualização…";
  })) << shown.first;

  GVariant* reply =
      peer.call(dest.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                g_variant_new("(isvu)", shown.second, "clicked", g_variant_new_string(""), 0u));
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  // The reply says only that the event was received, so the handler's report is awaited
  // separately.
  ASSERT_TRUE(spin_until([&] { return !clicked.empty(); }));
  EXPECT_EQ(clicked, std::vector<std::string>{"update"});
}

}  // namespace
}  // namespace orv::test
