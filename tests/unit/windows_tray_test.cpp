// The tray and its notifications on Windows, over the real user32 and shell32 (under wine in
// CI, with Xvfb: the notification area is wine's explorer): the live entries of the tray's
// menu, the tray window's answers to the notification area's messages, the icon given back
// after Explorer restarts, and balloons with their clicks.

#include <gmock/gmock.h>
#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/windows/icon_handles.hpp"
#include "platform/windows/native_window.hpp"
#include "platform/windows/notifier.hpp"
#include "platform/windows/tray.hpp"

namespace orv::platform::windows_backend {
namespace {

using namespace std::chrono_literals;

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
  HiddenWindow never_shown(L"OrvVeskTestWindow", HiddenWindowKind::TopLevel, nullptr);
  ASSERT_NE(never_shown.handle(), nullptr);
  HandleWindow hidden(never_shown.handle());
  auto not_shown = tray.popup_menu(tray_items(), hidden);
  ASSERT_FALSE(not_shown.ok());
  EXPECT_EQ(not_shown.error(), "a janela não está visível");

  StubWindow other;  // not the shell's
  auto unknown = tray.popup_menu(tray_items(), other);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "janela desconhecida");
}

Icon program_icon() {
  Icon icon;
  for (const char* name : {"32x32.png", "128x128.png", "128x128@2x.png"}) {
    std::ifstream in(std::string(ORV_ICONS_DIR) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    icon.png_images.push_back(bytes.str());
  }
  return icon;
}

TEST(IconHandlesTest, PngSizeComesFromTheHeader) {
  const Icon icon = program_icon();
  ASSERT_EQ(icon.png_images.size(), 3u);
  auto small = png_size(icon.png_images[0]);
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->width, 32u);
  EXPECT_EQ(small->height, 32u);
  EXPECT_EQ(png_size(icon.png_images[2])->width, 256u);
  EXPECT_FALSE(png_size("GIF89a and more bytes than a header").has_value());
  EXPECT_FALSE(png_size(icon.png_images[0].substr(0, 20)).has_value());
}

TEST(IconHandlesTest, IconsOfTheSizesTheShellAsksFor) {
  for (int size : {16, 20, 32, 48, 256}) {
    auto icon = icon_from_pngs(program_icon(), size);
    ASSERT_TRUE(icon.ok()) << size << ": " << icon.error();
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon->get(), &info));
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) ::DeleteObject(info.hbmMask);
  }
  EXPECT_FALSE(icon_from_pngs(Icon{{"not a png"}}, 16).ok());
  EXPECT_FALSE(icon_from_pngs(Icon{}, 16).ok());
}

// Whether the notification area knows the tray's icon now.
bool icon_known(const NotifyIconTarget& target) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = target.window;
  data.uID = target.id;
  data.uFlags = NIF_TIP | NIF_SHOWTIP;
  std::wcscpy(data.szTip, L"Orv Vesk");
  return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

TEST(WindowsTrayTest, IconComesBackWhenTheTaskbarIsCreatedAgain) {
  NotifyIconTarget target;
  {
    WindowsTray tray;
    EXPECT_FALSE(tray.balloon_target().has_value());
    ASSERT_TRUE(tray.set_menu(tray_items()).ok());
    ASSERT_TRUE(tray.show_icon({"main", "Orv Vesk", program_icon()}).ok());
    EXPECT_FALSE(tray.show_icon({"main", "Orv Vesk", program_icon()}).ok());
    EXPECT_FALSE(tray.host_missing());
    ASSERT_TRUE(tray.balloon_target().has_value());
    target = *tray.balloon_target();
    EXPECT_EQ(target.window, tray.window());
    ASSERT_TRUE(icon_known(target));

    // Explorer ended: its icons went with it. The new one broadcasts "TaskbarCreated".
    NOTIFYICONDATAW gone{};
    gone.cbSize = sizeof gone;
    gone.hWnd = target.window;
    gone.uID = target.id;
    ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &gone));
    ASSERT_FALSE(icon_known(target));
    ::SendMessageW(tray.window(), ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(icon_known(target));
    // The broadcast also comes when the taskbar's DPI changes, with the icon still there.
    ::SendMessageW(tray.window(), ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(icon_known(target));
  }
  // The tray's end takes the icon away.
  EXPECT_FALSE(icon_known(target));
}

TEST(WindowsTrayTest, IconWithoutAPictureIsRefused) {
  WindowsTray tray;
  auto refused = tray.show_icon({"main", "Orv Vesk", Icon{{"not a png"}}});
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), testing::StartsWith("ícone da bandeja: "));
  EXPECT_FALSE(tray.balloon_target().has_value());
}

// Runs this thread's messages until `done` or the time is up.
template <typename Done>
bool pump_until(Done done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Keys typed into the menu once it is open (the pop-up's modal loop holds the test's thread).
// Posted to the menu's window rather than sent as input: under wine the tray's hidden window
// cannot take the X focus, so typed keys would not reach its menu.
std::thread type_into_menu(std::vector<WORD> keys) {
  return std::thread([keys = std::move(keys)] {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    HWND menu = nullptr;
    while (std::chrono::steady_clock::now() < deadline) {
      menu = ::FindWindowW(L"#32768", nullptr);
      if (menu != nullptr && ::IsWindowVisible(menu)) break;
      std::this_thread::sleep_for(20ms);
    }
    for (WORD key : keys) {
      ::PostMessageW(menu, WM_KEYDOWN, key, 1);
      ::PostMessageW(menu, WM_KEYUP, key, 0xC0000001);
    }
  });
}

TEST(WindowsTrayTest, ContextMenuOfTheIconReportsTheChosenEntry) {
  WindowsTray tray;
  ASSERT_TRUE(tray.set_menu(tray_items()).ok());
  tray.entry("autostart")->set_text("Abrir ao entrar");
  std::vector<std::string> chosen;
  tray.set_menu_handler([&](const std::string& id) { chosen.push_back(id); });

  // Down to the second entry, then Enter.
  std::thread keys = type_into_menu({VK_DOWN, VK_DOWN, VK_RETURN});
  send_icon_event(tray, WM_CONTEXTMENU);
  keys.join();
  EXPECT_THAT(chosen, testing::ElementsAre("autostart"));

  std::thread dismiss = type_into_menu({VK_ESCAPE});
  send_icon_event(tray, WM_CONTEXTMENU);
  dismiss.join();
  EXPECT_THAT(chosen, testing::ElementsAre("autostart"));
}

TEST(WindowsTrayTest, MenuOverAWindowOpensAfterTheCallAndReportsTheChosenEntry) {
  WindowsTray tray;
  HiddenWindow shown(L"OrvVeskTestWindow", HiddenWindowKind::TopLevel, nullptr);
  ASSERT_NE(shown.handle(), nullptr);
  ::SetWindowPos(shown.handle(), nullptr, 100, 100, 300, 200, SWP_NOZORDER | SWP_SHOWWINDOW);
  ::SetForegroundWindow(shown.handle());
  HandleWindow window(shown.handle());
  std::vector<std::string> chosen;
  tray.set_menu_handler([&](const std::string& id) { chosen.push_back(id); });

  MenuItem reload = MenuItem::plain("reload", "Recarregar");
  reload.accelerator = "CmdOrCtrl+R";
  ASSERT_TRUE(tray.popup_menu({MenuItem::plain("new", "Nova conversa"), std::move(reload)}, window)
                  .ok());
  EXPECT_TRUE(chosen.empty());  // not from inside the call
  std::thread keys = type_into_menu({VK_DOWN, VK_DOWN, VK_RETURN});
  EXPECT_TRUE(pump_until([&] { return !chosen.empty(); }));
  keys.join();
  EXPECT_THAT(chosen, testing::ElementsAre("reload"));
}

TEST(BalloonNotifierTest, ClickOnTheBalloonRunsItsCallbackOnceOnTheUiThread) {
  WindowsTray tray;
  ASSERT_TRUE(tray.show_icon({"main", "Orv Vesk", program_icon()}).ok());
  BalloonNotifier notifier(tray);
  int clicks = 0;
  DWORD clicked_on = 0;
  notifier.notify_clickable("Nova mensagem", "Maria: oi", [&] {
    ++clicks;
    clicked_on = ::GetCurrentThreadId();
  });
  // The balloon is handed to the shell by the notifier's thread; a click before that finds
  // nothing to open.
  ASSERT_TRUE(pump_until([&] {
    send_icon_event(tray, NIN_BALLOONUSERCLICK);
    return clicks > 0;
  }));
  EXPECT_EQ(clicked_on, ::GetCurrentThreadId());
  send_icon_event(tray, NIN_BALLOONUSERCLICK);
  EXPECT_EQ(clicks, 1);
}

TEST(BalloonNotifierTest, WithoutAnIconNotificationsAreDropped) {
  WindowsTray tray;
  {
    BalloonNotifier notifier(tray);
    int clicks = 0;
    notifier.notify("Download concluído", "relatorio.pdf está na pasta Downloads.");
    notifier.notify_clickable("Nova mensagem", "oi", [&] { ++clicks; });
    send_icon_event(tray, NIN_BALLOONUSERCLICK);
    EXPECT_EQ(clicks, 0);
  }
}

TEST(BalloonTextTest, TextsAreCutToTheBalloonsFieldsWithoutSplittingACharacter) {
  EXPECT_EQ(balloon_title("Nova mensagem"), L"Nova mensagem");
  EXPECT_EQ(balloon_body(""), L" ");
  EXPECT_EQ(balloon_title(""), L" ");

  const std::wstring long_title = balloon_title(std::string(100, 'a'));
  EXPECT_EQ(long_title.size(), 63u);
  EXPECT_EQ(long_title.back(), L'\u2026');

  // A character outside the BMP (two UTF-16 units) where the cut falls.
  const std::wstring cut = balloon_title(std::string(61, 'a') + "\xF0\x9F\x98\x80" + "bbbb");
  EXPECT_EQ(cut, std::wstring(61, L'a') + L"\u2026");

  const std::wstring long_body = balloon_body(std::string(300, 'b'));
  EXPECT_EQ(long_body.size(), 255u);
  EXPECT_EQ(long_body.back(), L'\u2026');
  EXPECT_EQ(balloon_body(std::string(255, 'b')), std::wstring(255, L'b'));
}

}  // namespace
}  // namespace orv::platform::windows_backend
