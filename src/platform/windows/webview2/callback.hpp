#pragma once

// Handler objects the runtime calls back: one COM object per callback, implementing one
// handler interface by forwarding Invoke to a C++ function. The runtime holds its own
// references; the object goes with the last one.
//
// Invoke runs inside the runtime's call: no exception may leave it. A callback that throws is
// reported on standard error and answers S_OK, as the handler has nothing better to say.

#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <utility>

#include "platform/windows/webview2/com_ptr.hpp"
#include "platform/windows/webview2/webview2_api.hpp"

namespace orv::platform::webview2 {

template <typename Interface, typename Method>
class Callback;

template <typename Interface, typename... Args>
class Callback<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public Interface {
 public:
  explicit Callback(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Interface::iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return body_(args...);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "shell: falha num retorno do WebView2: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "shell: falha num retorno do WebView2\n");
    }
    return S_OK;
  }

 private:
  ~Callback() = default;
  std::function<HRESULT(Args...)> body_;
  std::atomic<ULONG> references_{1};
};

// A new handler object implementing `Interface` with `body`, held by the returned pointer.
template <typename Interface, typename Body>
ComPtr<Interface> make_callback(Body body) {
  using Implementation = Callback<Interface, decltype(&Interface::Invoke)>;
  ComPtr<Interface> out;
  *out.put() = new Implementation(std::move(body));
  return out;
}

}  // namespace orv::platform::webview2
