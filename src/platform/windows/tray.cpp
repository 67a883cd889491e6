#include "platform/windows/tray.hpp"

#include <windowsx.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>

#include "platform/windows/native_window.hpp"
#include "platform/windows/wide_text.hpp"

namespace orv::platform::windows_backend {
namespace {

constexpr UINT ICON_ID = 1;
// Pops up the next pending menu, once the message that asked for it has been handled.
constexpr UINT POPUP_MESSAGE = WM_APP + 2;

using MenuState = WindowsTray::MenuState;

MenuItem* find_item(std::vector<MenuItem>& items, const std::string& id) {
  for (MenuItem& item : items) {
    if (item.kind != MenuItemKind::Submenu && item.id == id) return &item;
    if (MenuItem* found = find_item(item.children, id)) return found;
  }
  return nullptr;
}

// An entry of the tray's menu. The menu is built from the state at each pop-up, so a change
// is only stored; it reaches the screen at the next pop-up.
class WindowsMenuEntry final : public MenuEntry {
 public:
  WindowsMenuEntry(std::shared_ptr<MenuState> state, std::string id)
      : state_(std::move(state)), id_(std::move(id)) {}

  void set_text(const std::string& text) override {
    change([&](MenuItem& item) { item.text = text; });
  }
  void set_checked(bool checked) override {
    change([&](MenuItem& item) {
      if (item.kind == MenuItemKind::Check) item.checked = checked;
    });
  }
  void set_enabled(bool enabled) override {
    change([&](MenuItem& item) { item.enabled = enabled; });
  }

 private:
  template <typename Edit>
  void change(Edit edit) {
    std::lock_guard lock(state_->mutex);
    if (MenuItem* item = find_item(state_->items, id_)) edit(*item);
  }

  std::shared_ptr<MenuState> state_;
  std::string id_;
};

// Copies `text` into a fixed field of NOTIFYICONDATAW, cut where it would not fit (never in
// the middle of a surrogate pair).
template <size_t N>
void copy_field(wchar_t (&field)[N], const std::wstring& text) {
  size_t length = std::min(text.size(), N - 1);
  if (length < text.size() && length > 0 && IS_HIGH_SURROGATE(text[length - 1])) --length;
  std::wmemcpy(field, text.data(), length);
  field[length] = L'\0';
}

}  // namespace

WindowsTray::WindowsTray()
    : taskbar_created_(::RegisterWindowMessageW(L"TaskbarCreated")),
      window_(L"OrvVeskTray", HiddenWindowKind::TopLevel,
              [this](UINT message, WPARAM wparam, LPARAM lparam) {
                return on_message(message, wparam, lparam);
              }) {
  // Explorer runs without elevation: its broadcast must reach an elevated program too.
  if (window_.handle() != nullptr && taskbar_created_ != 0) {
    ::ChangeWindowMessageFilterEx(window_.handle(), taskbar_created_, MSGFLT_ALLOW, nullptr);
  }
}

WindowsTray::~WindowsTray() {
  if (shown_ && window_.handle() != nullptr) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_.handle();
    data.uID = ICON_ID;
    ::Shell_NotifyIconW(NIM_DELETE, &data);
  }
}

Status WindowsTray::set_menu(const std::vector<MenuItem>& items) {
  if (menu_built_) return make_error("o menu da bandeja já existe");
  std::lock_guard lock(menu_->mutex);
  menu_->items = items;
  menu_built_ = true;
  return Status::success();
}

std::shared_ptr<MenuEntry> WindowsTray::entry(const std::string& id) {
  std::lock_guard lock(menu_->mutex);
  if (id.empty() || find_item(menu_->items, id) == nullptr) return nullptr;
  return std::make_shared<WindowsMenuEntry>(menu_, id);
}

Status WindowsTray::show_icon(const TrayIconOptions& options) {
  if (shown_) return make_error("o ícone da bandeja já existe");
  if (window_.handle() == nullptr) return make_error("a bandeja não pôde criar sua janela");
  if (auto made = make_icons(options.icon); !made) return made;
  icon_ = options.icon;
  tooltip_ = widen(options.tooltip);
  shown_ = true;
  if (!add_icon()) {
    // Explorer may not be up yet (a start at logon): the icon comes with "TaskbarCreated".
    std::fprintf(stderr,
                 "bandeja: a área de notificação recusou o ícone; ele aparece quando a barra "
                 "de tarefas voltar\n");
  }
  return Status::success();
}

Status WindowsTray::make_icons(const Icon& icon) {
  auto small = icon_from_pngs(icon, ::GetSystemMetrics(SM_CXSMICON));
  if (!small) return make_error("ícone da bandeja: " + small.error());
  auto large = icon_from_pngs(icon, ::GetSystemMetrics(SM_CXICON));
  if (!large) return make_error("ícone da bandeja: " + large.error());
  small_icon_ = std::move(small).value();
  large_icon_ = std::move(large).value();
  return Status::success();
}

bool WindowsTray::add_icon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_.handle();
  data.uID = ICON_ID;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = ICON_MESSAGE;
  data.hIcon = small_icon_.get();
  copy_field(data.szTip, tooltip_);
  if (!::Shell_NotifyIconW(NIM_ADD, &data)) return false;
  // Version 4: the context menu arrives as WM_CONTEXTMENU with the place to open it.
  data.uVersion = NOTIFYICON_VERSION_4;
  return ::Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
}

std::optional<NotifyIconTarget> WindowsTray::balloon_target() const {
  if (!shown_ || window_.handle() == nullptr) return std::nullopt;
  return NotifyIconTarget{window_.handle(), ICON_ID};
}

Status WindowsTray::popup_menu(const std::vector<MenuItem>& items, Window& window) {
  auto* native = dynamic_cast<NativeWindow*>(&window);
  if (native == nullptr) return make_error("janela desconhecida");
  const HWND owner = native->native_handle();
  if (owner == nullptr || !::IsWindowVisible(owner)) return make_error("a janela não está visível");
  if (window_.handle() == nullptr) return make_error("o menu não pôde ser aberto");
  auto menu = PopupMenu::build(items);
  if (!menu) return make_error(menu.error());
  // Not from inside the caller: TrackPopupMenuEx runs a modal loop until the menu closes.
  pending_popups_.push_back({std::move(menu).value(), owner});
  if (!::PostMessageW(window_.handle(), POPUP_MESSAGE, 0, 0)) {
    pending_popups_.pop_back();
    return make_error("o menu não pôde ser aberto");
  }
  return Status::success();
}

void WindowsTray::set_menu_handler(std::function<void(const std::string&)> handler) {
  menu_handler_ = std::move(handler);
}

void WindowsTray::set_click_handler(std::function<void()> handler) {
  click_handler_ = std::move(handler);
}

void WindowsTray::set_balloon_click_handler(std::function<void()> handler) {
  balloon_click_handler_ = std::move(handler);
}

std::optional<LRESULT> WindowsTray::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == ICON_MESSAGE) {
    // Version 4: the event in the low word of lParam, the anchor point in wParam.
    on_icon_event(LOWORD(lparam), POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
    return 0;
  }
  if (message == POPUP_MESSAGE) {
    popup_next();
    return 0;
  }
  if (message == taskbar_created_ && taskbar_created_ != 0) {
    if (shown_) readd_icon();
    return 0;
  }
  return std::nullopt;
}

// "TaskbarCreated" also comes when the taskbar's DPI changes, with the icon still there: it is
// taken out first, then added again at the size the taskbar uses now.
void WindowsTray::readd_icon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_.handle();
  data.uID = ICON_ID;
  ::Shell_NotifyIconW(NIM_DELETE, &data);
  // Only the small picture: the large one may be on its way to the shell with a balloon.
  if (auto small = icon_from_pngs(icon_, ::GetSystemMetrics(SM_CXSMICON))) {
    small_icon_ = std::move(small).value();
  }
  if (!add_icon()) std::fprintf(stderr, "bandeja: o ícone não pôde voltar\n");
}

void WindowsTray::on_icon_event(UINT event, POINT anchor) {
  switch (event) {
    case WM_LBUTTONUP:
    case NIN_KEYSELECT:
      if (click_handler_) click_handler_();
      break;
    case WM_CONTEXTMENU:
      popup_tray_menu(anchor);
      break;
    case NIN_BALLOONUSERCLICK:
      if (balloon_click_handler_) balloon_click_handler_();
      break;
    default:
      break;
  }
}

std::vector<MenuItem> WindowsTray::menu_snapshot() const {
  std::lock_guard lock(menu_->mutex);
  return menu_->items;
}

void WindowsTray::popup_tray_menu(POINT at) {
  const std::vector<MenuItem> items = menu_snapshot();
  if (items.empty()) return;
  auto menu = PopupMenu::build(items);
  if (!menu) {
    std::fprintf(stderr, "bandeja: %s\n", menu.error().c_str());
    return;
  }
  // Without the foreground, the menu would not close when the user clicks elsewhere; the
  // message posted afterwards lets a second click on the icon open it again at once.
  ::SetForegroundWindow(window_.handle());
  const auto id = menu->track(window_.handle(), at);
  ::PostMessageW(window_.handle(), WM_NULL, 0, 0);
  chosen(id);
}

void WindowsTray::popup_next() {
  if (pending_popups_.empty()) return;
  PendingPopup popup = std::move(pending_popups_.front());
  pending_popups_.pop_front();
  // The window may have gone since the pop-up was asked for.
  if (!::IsWindow(popup.owner) || !::IsWindowVisible(popup.owner)) return;
  POINT at{};
  ::GetCursorPos(&at);
  chosen(popup.menu.track(popup.owner, at));
}

void WindowsTray::chosen(const std::optional<std::string>& id) {
  if (id && menu_handler_) menu_handler_(*id);
}

}  // namespace orv::platform::windows_backend
