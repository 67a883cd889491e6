// Menus and the tray on Windows, over the real user32 and shell32 (under wine in CI): pop-up
// menus built from the menu model and read back from the HMENU, the accelerator column, the
// tray's live entries, and the tray window's answers to the notification area's messages.

#include <gmock/gmock.h>
#include <windows.h>

#include <shellapi.h>

#include <thread>

#include "platform/windows/menu_accelerator_text.hpp"
#include "platform/windows/native_window.hpp"
#include "platform/windows/popup_menu.hpp"
#include "platform/windows/tray.hpp"

namespace orv::platform::windows_backend {
namespace {

TEST(MenuAcceleratorTextTest, ReadsTheMenuModelsTextsTheWindowsWay) {
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"CmdOrCtrl+R", L"Ctrl+R"},
      {"CmdOrCtrl+,", L"Ctrl+,"},
      {"CommandOrControl+Shift+n", L"Ctrl+Shift+N"},
      {"Shift+Alt+F4", L"Alt+Shift+F4"},
      {"Option+Meta+Delete", L"Alt+Win+Del"},
      {"ctrl+shift+plus", L"Ctrl+Shift++"},
      {"Super+Space", L"Win+Space"},
      {"F24", L"F24"},
      {"Control+PageDown", L"Ctrl+PgDn"},
      {"Alt+ArrowRight", L"Alt+Right"},
  };
  for (const auto& [text, shown] : cases) {
    auto read = menu_accelerator_text(text);
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(*read, shown) << text;
  }
}

TEST(MenuAcceleratorTextTest, TextsThatAreNoCombinationShowNothing) {
  for (const char* text : {"", "Ctrl+", "Ctrl++", "+R", "Ctrl+R+S", "Ctrl+Ctrl+R", "Ctrl+Shift",
                           "F25", "F0", "Ctrl+Banana", "Ctrl+ "}) {
    EXPECT_FALSE(menu_accelerator_text(text).has_value()) << '"' << text << '"';
  }
}

// One entry of a menu as Windows keeps it.
struct ReadEntry {
  UINT type = 0;
  UINT state = 0;
  UINT command = 0;
  HMENU submenu = nullptr;
  std::wstring text;
};

ReadEntry read_entry(HMENU menu, UINT position) {
  wchar_t text[256] = {};
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
  info.dwTypeData = text;
  info.cch = 255;
  EXPECT_TRUE(::GetMenuItemInfoW(menu, position, TRUE, &info)) << position;
  return {info.fType, info.fState, info.wID, info.hSubMenu, text};
}

std::vector<MenuItem> sample_menu() {
  MenuItem reload = MenuItem::plain("reload", "Recarregar");
  reload.accelerator = "CmdOrCtrl+R";
  MenuItem unreadable = MenuItem::plain("odd", "Sem atalho");
  unreadable.accelerator = "Ctrl+Banana";
  MenuItem disabled = MenuItem::check("autostart", "Abrir no login", true);
  disabled.enabled = false;
  return {
      std::move(reload),
      MenuItem::separator(),
      std::move(disabled),
      MenuItem::submenu("Mais", {MenuItem::check("notch", "Mostrar ilha", false),
                                 MenuItem::plain("about", "Sobre & ajuda\tinfo")}),
      std::move(unreadable),
  };
}

TEST(PopupMenuTest, BuildsEveryKindOfEntryAsWindowsShowsIt) {
  auto menu = PopupMenu::build(sample_menu());
  ASSERT_TRUE(menu.ok()) << menu.error();
  HMENU handle = menu->handle();
  ASSERT_EQ(::GetMenuItemCount(handle), 5);

  ReadEntry reload = read_entry(handle, 0);
  EXPECT_EQ(reload.text, L"Recarregar\tCtrl+R");
  EXPECT_EQ(reload.type & MFT_SEPARATOR, 0u);
  EXPECT_EQ(reload.state & (MFS_DISABLED | MFS_CHECKED), 0u);
  EXPECT_EQ(menu->id_of(reload.command), "reload");

  EXPECT_NE(read_entry(handle, 1).type & MFT_SEPARATOR, 0u);

  ReadEntry autostart = read_entry(handle, 2);
  EXPECT_EQ(autostart.text, L"Abrir no login");
  EXPECT_NE(autostart.state & MFS_CHECKED, 0u);
  EXPECT_NE(autostart.state & MFS_DISABLED, 0u);
  EXPECT_EQ(menu->id_of(autostart.command), "autostart");

  ReadEntry more = read_entry(handle, 3);
  EXPECT_EQ(more.text, L"Mais");
  ASSERT_NE(more.submenu, nullptr);
  ASSERT_EQ(::GetMenuItemCount(more.submenu), 2);
  ReadEntry notch = read_entry(more.submenu, 0);
  EXPECT_EQ(notch.state & MFS_CHECKED, 0u);
  EXPECT_EQ(menu->id_of(notch.command), "notch");
  ReadEntry about = read_entry(more.submenu, 1);
  // "&" would underline the next letter; a tab would start the accelerator column.
  EXPECT_EQ(about.text, L"Sobre && ajuda info");
  EXPECT_EQ(menu->id_of(about.command), "about");

  EXPECT_EQ(read_entry(handle, 4).text, L"Sem atalho");
}

TEST(PopupMenuTest, CommandsOfNoEntryMapToNothing) {
  auto menu = PopupMenu::build(sample_menu());
  ASSERT_TRUE(menu.ok()) << menu.error();
  // 0 is what TrackPopupMenuEx answers when the menu is dismissed.
  EXPECT_FALSE(menu->id_of(0).has_value());
  EXPECT_FALSE(menu->id_of(99).has_value());
  // The separator and the submenu's own entry carry no command.
  EXPECT_EQ(read_entry(menu->handle(), 1).command, 0u);
  EXPECT_EQ(read_entry(menu->handle(), 3).command, 0u);
}

TEST(PopupMenuTest, MovedMenuIsDestroyedOnce) {
  auto built = PopupMenu::build(sample_menu());
  ASSERT_TRUE(built.ok());
  HMENU handle = built->handle();
  {
    PopupMenu moved = std::move(built).value();
    EXPECT_TRUE(::IsMenu(handle));
  }
  EXPECT_FALSE(::IsMenu(handle));
}

// A window that does nothing: only its kind and handle matter to the tray.
class StubWindow : public Window {
 public:
  const std::string& label() const override { return label_; }
  void show() override {}
  void show_without_activation() override {}
  void hide() override {}
  void focus() override {}
  void unminimize() override {}
  void minimize() override {}
  void close() override {}
  bool is_visible() const override { return true; }
  bool is_focused() const override { return false; }
  bool is_minimized() const override { return false; }
  std::optional<Size> outer_size() const override { return std::nullopt; }
  std::optional<Point> outer_position() const override { return std::nullopt; }
  void set_outer_size(Size) override {}
  void set_outer_position(Point) override {}
  std::optional<std::string> current_url() const override { return std::nullopt; }
  Status navigate(const std::string&) override { return Status::success(); }
  void reload() override {}
  void eval(const std::string&) override {}

 private:
  std::string label_ = "main";
};

// A window of the shell's, as the tray reaches its handle.
class HandleWindow final : public StubWindow, public NativeWindow {
 public:
  explicit HandleWindow(HWND hwnd) : hwnd_(hwnd) {}
  HWND native_handle() const override { return hwnd_; }

 private:
  HWND hwnd_;
};

std::vector<MenuItem> tray_items() {
  return {MenuItem::plain("open", "Abrir"), MenuItem::check("autostart", "Abrir no login", false),
          MenuItem::separator(),
          MenuItem::submenu("Ilha", {MenuItem::check("notch", "Mostrar", true)}),
          MenuItem::plain("quit", "Sair")};
}

const MenuItem* find(const std::vector<MenuItem>& items, const std::string& id) {
  for (const MenuItem& item : items) {
    if (item.kind != MenuItemKind::Submenu && item.id == id) return &item;
    if (const MenuItem* found = find(item.children, id)) return found;
  }
  return nullptr;
}

TEST(WindowsTrayTest, LiveEntriesChangeTheNextMenuFromAnyThread) {
  WindowsTray tray;
  ASSERT_TRUE(tray.set_menu(tray_items()).ok());
  EXPECT_FALSE(tray.set_menu(tray_items()).ok());
  EXPECT_EQ(tray.entry("nothing"), nullptr);
  EXPECT_EQ(tray.entry(""), nullptr);  // separators and submenus carry no id
  auto autostart = tray.entry("autostart");
  auto notch = tray.entry("notch");
  auto open = tray.entry("open");
  ASSERT_TRUE(autostart && notch && open);

  std::thread other([&] {
    autostart->set_checked(true);
    notch->set_checked(false);
    open->set_text("Abrir o painel");
    open->set_enabled(false);
    open->set_checked(true);  // a plain entry has no check mark to show
  });
  other.join();

  const auto items = tray.menu_snapshot();
  EXPECT_TRUE(find(items, "autostart")->checked);
  EXPECT_FALSE(find(items, "notch")->checked);
  EXPECT_EQ(find(items, "open")->text, "Abrir o painel");
  EXPECT_FALSE(find(items, "open")->enabled);
  EXPECT_FALSE(find(items, "open")->checked);
}

TEST(WindowsTrayTest, EntriesOutliveTheTray) {
  std::shared_ptr<MenuEntry> entry;
  {
    WindowsTray tray;
    ASSERT_TRUE(tray.set_menu(tray_items()).ok());
    entry = tray.entry("quit");
  }
  entry->set_text("Sair agora");
  entry->set_enabled(false);
}

LRESULT send_icon_event(const WindowsTray& tray, UINT event) {
  // Version 4: the event in the low word of lParam, the icon's id in the high word, the
  // anchor point in wParam.
  return ::SendMessageW(tray.window(), WindowsTray::ICON_MESSAGE, MAKEWPARAM(100, 200),
                        MAKELPARAM(event, 1));
}

TEST(WindowsTrayTest, LeftButtonReleaseAndKeyboardSelectionAreClicks) {
  WindowsTray tray;
  ASSERT_NE(tray.window(), nullptr);
  int clicks = 0;
  int balloon_clicks = 0;
  tray.set_click_handler([&] { ++clicks; });
  tray.set_balloon_click_handler([&] { ++balloon_clicks; });

  send_icon_event(tray, WM_LBUTTONDOWN);
  EXPECT_EQ(clicks, 0);
  send_icon_event(tray, WM_LBUTTONUP);
  EXPECT_EQ(clicks, 1);
  send_icon_event(tray, NIN_KEYSELECT);
  EXPECT_EQ(clicks, 2);
  send_icon_event(tray, WM_MOUSEMOVE);
  send_icon_event(tray, WM_RBUTTONUP);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(balloon_clicks, 0);
  send_icon_event(tray, NIN_BALLOONUSERCLICK);
  EXPECT_EQ(balloon_clicks, 1);
  EXPECT_EQ(clicks, 2);
}

TEST(WindowsTrayTest, HandlerThatThrowsDoesNotCrossTheWindowProcedure) {
  WindowsTray tray;
  tray.set_click_handler([] { throw std::runtime_error("falhou"); });
  send_icon_event(tray, WM_LBUTTONUP);
  int clicks = 0;
  tray.set_click_handler([&] { ++clicks; });
  send_icon_event(tray, WM_LBUTTONUP);
  EXPECT_EQ(clicks, 1);
}

TEST(WindowsTrayTest, PopupMenuNeedsAShownWindowOfTheShell) {
  WindowsTray tray;
  HandleWindow no_handle(nullptr);
  auto refused = tray.popup_menu(tray_items(), no_handle);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "a janela não está visível");

  StubWindow other;  // not the shell's
  auto unknown = tray.popup_menu(tray_items(), other);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "janela desconhecida");
}

}  // namespace
}  // namespace orv::platform::windows_backend
