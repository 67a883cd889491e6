// Pop-up menus on Windows, over the real user32 (under wine in CI): menus built from the menu
// model and read back from the HMENU, and the accelerator column.

#include <gmock/gmock.h>
#include <windows.h>

#include "platform/windows/menu_accelerator_text.hpp"
#include "platform/windows/popup_menu.hpp"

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

}  // namespace
}  // namespace orv::platform::windows_backend
