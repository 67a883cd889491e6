#pragma once

// An owning COM interface pointer: one reference, released when it goes.

#include <unknwn.h>

#include <utility>

namespace orv::platform::webview2 {

template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a reference of its own.
  static ComPtr retain(Interface* raw) {
    ComPtr out;
    out.raw_ = raw;
    if (raw != nullptr) raw->AddRef();
    return out;
  }
  ComPtr(const ComPtr& other) : raw_(other.raw_) {
    if (raw_ != nullptr) raw_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (Interface* old = std::exchange(raw_, nullptr)) old->Release();
  }
  Interface* get() const { return raw_; }
  Interface* operator->() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  // For out parameters: releases what is held first.
  Interface** put() {
    reset();
    return &raw_;
  }

  // The same object through another of its interfaces; empty when it has none.
  template <typename Other>
  ComPtr<Other> query() const {
    ComPtr<Other> out;
    if (raw_ != nullptr) raw_->QueryInterface(Other::iid, reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  Interface* raw_ = nullptr;
};

}  // namespace orv::platform::webview2
