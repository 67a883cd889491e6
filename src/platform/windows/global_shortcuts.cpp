#include "platform/windows/global_shortcuts.hpp"

#include <algorithm>

#include "platform/windows/virtual_keys.hpp"
#include "platform/windows/wide_text.hpp"

namespace orv::platform::windows_backend {
namespace {

// The accelerator's modifier bits under names of their own: MOD_ALT and MOD_SHIFT are Windows'
// macros here.
#pragma push_macro("MOD_ALT")
#pragma push_macro("MOD_SHIFT")
#undef MOD_ALT
#undef MOD_SHIFT
constexpr uint8_t ACCELERATOR_CTRL = MOD_CTRL;
constexpr uint8_t ACCELERATOR_ALT = MOD_ALT;
constexpr uint8_t ACCELERATOR_SHIFT = MOD_SHIFT;
constexpr uint8_t ACCELERATOR_SUPER = MOD_SUPER;
#pragma pop_macro("MOD_SHIFT")
#pragma pop_macro("MOD_ALT")

// Hot key ids of applications are 0x0000 through 0xBFFF.
constexpr int LAST_HOT_KEY_ID = 0xBFFF;

UINT hot_key_modifiers(const Accelerator& accelerator) {
  UINT modifiers = MOD_NOREPEAT;
  if (accelerator.modifiers & ACCELERATOR_CTRL) modifiers |= MOD_CONTROL;
  if (accelerator.modifiers & ACCELERATOR_ALT) modifiers |= MOD_ALT;
  if (accelerator.modifiers & ACCELERATOR_SHIFT) modifiers |= MOD_SHIFT;
  if (accelerator.modifiers & ACCELERATOR_SUPER) modifiers |= MOD_WIN;
  return modifiers;
}

}  // namespace

HotKeyShortcuts::HotKeyShortcuts()
    : window_(L"OrvVeskHotKeys", HiddenWindowKind::MessageOnly,
              [this](UINT message, WPARAM wparam, LPARAM lparam) {
                return on_message(message, wparam, lparam);
              }) {}

HotKeyShortcuts::~HotKeyShortcuts() {
  (void)unregister_all();
}

Status HotKeyShortcuts::register_shortcut(const Accelerator& accelerator,
                                          ShortcutHandler handler) {
  if (window_.handle() == nullptr) {
    return make_error("as teclas de atalho globais não estão disponíveis");
  }
  auto virtual_key = virtual_key_of(accelerator.code, ::GetKeyboardLayout(0));
  if (!virtual_key) return make_error("o teclado não tem a tecla " + accelerator.code);
  const UINT modifiers = hot_key_modifiers(accelerator);
  // Windows would refuse the second one as taken by "another program".
  for (const Registration& entry : registrations_) {
    if (entry.modifiers == modifiers && entry.virtual_key == *virtual_key) {
      return make_error("a combinação já é outro atalho deste programa");
    }
  }
  if (next_id_ > LAST_HOT_KEY_ID) return make_error("atalhos globais demais");
  const int id = next_id_;
  if (!::RegisterHotKey(window_.handle(), id, modifiers, *virtual_key)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HOTKEY_ALREADY_REGISTERED) {
      return make_error("outro programa já reservou esta combinação de teclas");
    }
    return make_error("o Windows recusou a combinação: " + system_error_text(error));
  }
  ++next_id_;
  registrations_.push_back({id, modifiers, *virtual_key, std::move(handler), false});
  return Status::success();
}

Status HotKeyShortcuts::unregister_all() {
  for (const Registration& entry : registrations_) {
    ::UnregisterHotKey(window_.handle(), entry.id);
    if (entry.held) ::KillTimer(window_.handle(), static_cast<UINT_PTR>(entry.id));
  }
  registrations_.clear();
  return Status::success();
}

HotKeyShortcuts::Registration* HotKeyShortcuts::find(int id) {
  auto it = std::find_if(registrations_.begin(), registrations_.end(),
                         [id](const Registration& entry) { return entry.id == id; });
  return it == registrations_.end() ? nullptr : &*it;
}

std::optional<LRESULT> HotKeyShortcuts::on_message(UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_HOTKEY) {
    pressed(static_cast<int>(wparam));
    return 0;
  }
  if (message == WM_TIMER) {
    poll_release(static_cast<int>(wparam));
    return 0;
  }
  return std::nullopt;
}

void HotKeyShortcuts::pressed(int id) {
  Registration* entry = find(id);
  // A press while the last one is not released yet is the same press.
  if (entry == nullptr || entry->held) return;
  entry->held = true;
  ::SetTimer(window_.handle(), static_cast<UINT_PTR>(id), static_cast<UINT>(RELEASE_POLL.count()),
             nullptr);
  // A copy: the handler may replace the registrations.
  ShortcutHandler handler = entry->handler;
  if (handler) handler(KeyState::Pressed);
}

void HotKeyShortcuts::poll_release(int id) {
  Registration* entry = find(id);
  if (entry == nullptr || !entry->held) {
    ::KillTimer(window_.handle(), static_cast<UINT_PTR>(id));
    return;
  }
  if (::GetAsyncKeyState(static_cast<int>(entry->virtual_key)) & 0x8000) return;
  ::KillTimer(window_.handle(), static_cast<UINT_PTR>(id));
  entry->held = false;
  ShortcutHandler handler = entry->handler;
  if (handler) handler(KeyState::Released);
}

}  // namespace orv::platform::windows_backend
