#include "platform/windows/hidden_window.hpp"

#include <cstdio>
#include <exception>

namespace orv::platform::windows_backend {
namespace {

HINSTANCE this_module() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&this_module), &module);
  return module;
}

}  // namespace

HiddenWindow::HiddenWindow(const wchar_t* class_name, HiddenWindowKind kind,
                           MessageHandler handler)
    : handler_(std::move(handler)) {
  const HINSTANCE instance = this_module();
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &HiddenWindow::procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = class_name;
  // A second registration of the same class fails with ERROR_CLASS_ALREADY_EXISTS: fine.
  ::RegisterClassExW(&window_class);
  const HWND parent = kind == HiddenWindowKind::MessageOnly ? HWND_MESSAGE : nullptr;
  hwnd_ = ::CreateWindowExW(0, class_name, L"", WS_POPUP, 0, 0, 0, 0, parent, nullptr, instance,
                            this);
}

HiddenWindow::~HiddenWindow() {
  if (hwnd_ != nullptr) {
    // Messages still arriving while the window goes get the default handling.
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
  }
}

LRESULT CALLBACK HiddenWindow::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<HiddenWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // The handler is not reached before CreateWindowExW has returned the handle.
  if (self != nullptr && self->hwnd_ == hwnd && self->handler_) {
    try {
      if (auto answer = self->handler_(message, wparam, lparam)) return *answer;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "janela de mensagens: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "janela de mensagens: erro desconhecido\n");
    }
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace orv::platform::windows_backend
