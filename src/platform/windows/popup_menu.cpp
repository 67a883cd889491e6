#include "platform/windows/popup_menu.hpp"

#include <utility>

#include "platform/windows/menu_accelerator_text.hpp"
#include "platform/windows/wide_text.hpp"

namespace orv::platform::windows_backend {

std::wstring menu_entry_text(const MenuItem& item) {
  std::wstring text;
  for (wchar_t c : widen(item.text)) {
    if (c == L'&') text += L'&';
    // A tab would start the accelerator column.
    text += c == L'\t' ? L' ' : c;
  }
  if (!item.accelerator.empty()) {
    if (auto accelerator = menu_accelerator_text(item.accelerator)) text += L'\t' + *accelerator;
  }
  return text;
}

Result<PopupMenu> PopupMenu::build(const std::vector<MenuItem>& items) {
  PopupMenu menu;
  menu.menu_ = ::CreatePopupMenu();
  if (menu.menu_ == nullptr) {
    return make_error("o menu não pôde ser criado: " + system_error_text(::GetLastError()));
  }
  if (auto filled = menu.fill(menu.menu_, items); !filled) return make_error(filled.error());
  return menu;
}

Status PopupMenu::fill(HMENU menu, const std::vector<MenuItem>& items) {
  UINT position = 0;
  for (const MenuItem& item : items) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID;
    std::wstring text;
    if (item.kind == MenuItemKind::Separator) {
      info.fType = MFT_SEPARATOR;
    } else {
      info.fType = MFT_STRING;
      info.fMask |= MIIM_STRING;
      text = menu_entry_text(item);
      info.dwTypeData = text.data();
      info.fState = item.enabled ? MFS_ENABLED : MFS_DISABLED;
      if (item.kind == MenuItemKind::Check && item.checked) info.fState |= MFS_CHECKED;
    }
    if (item.kind == MenuItemKind::Submenu) {
      HMENU submenu = ::CreatePopupMenu();
      if (submenu == nullptr) {
        return make_error("o menu não pôde ser criado: " + system_error_text(::GetLastError()));
      }
      info.fMask |= MIIM_SUBMENU;
      info.hSubMenu = submenu;
      // Owned by the parent once inserted, destroyed with it.
      if (!::InsertMenuItemW(menu, position, TRUE, &info)) {
        const DWORD error = ::GetLastError();
        ::DestroyMenu(submenu);
        return make_error("o menu não pôde ser criado: " + system_error_text(error));
      }
      if (auto filled = fill(submenu, item.children); !filled) return filled;
      ++position;
      continue;
    }
    if (!item.id.empty() && item.kind != MenuItemKind::Separator) {
      ids_.push_back(item.id);
      info.wID = static_cast<UINT>(ids_.size());
    }
    if (!::InsertMenuItemW(menu, position, TRUE, &info)) {
      return make_error("o menu não pôde ser criado: " + system_error_text(::GetLastError()));
    }
    ++position;
  }
  return Status::success();
}

PopupMenu::~PopupMenu() {
  if (menu_ != nullptr) ::DestroyMenu(menu_);
}

PopupMenu::PopupMenu(PopupMenu&& other) noexcept
    : menu_(std::exchange(other.menu_, nullptr)), ids_(std::move(other.ids_)) {}

PopupMenu& PopupMenu::operator=(PopupMenu&& other) noexcept {
  if (this != &other) {
    if (menu_ != nullptr) ::DestroyMenu(menu_);
    menu_ = std::exchange(other.menu_, nullptr);
    ids_ = std::move(other.ids_);
  }
  return *this;
}

std::optional<std::string> PopupMenu::id_of(UINT command) const {
  if (command == 0 || command > ids_.size()) return std::nullopt;
  return ids_[command - 1];
}

std::optional<std::string> PopupMenu::track(HWND owner, POINT at) const {
  // Aligned to the point as the user's handedness setting asks; the command comes back as the
  // result instead of a WM_COMMAND to the owner.
  UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON;
  flags |= ::GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  const BOOL command = ::TrackPopupMenuEx(menu_, flags, at.x, at.y, owner, nullptr);
  return id_of(static_cast<UINT>(command));
}

}  // namespace orv::platform::windows_backend
