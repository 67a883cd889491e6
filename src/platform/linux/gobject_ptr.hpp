#pragma once

// Owning handles for GLib resources: a GObject reference, a g_malloc'd string, a GError, and a
// signal connection that is undone when the handle goes away.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace orv::platform::linux_backend {

template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  ~GObjectPtr() { reset(); }

  // Takes over a reference the caller already owns (the result of a *_new()).
  static GObjectPtr adopt(T* object) {
    GObjectPtr handle;
    handle.object_ = object;
    return handle;
  }
  // Adds a reference of its own. A floating reference (a fresh widget) is sunk, so the handle
  // owns it outright instead of a container that may never come.
  static GObjectPtr retain(T* object) {
    GObjectPtr handle;
    if (object) handle.object_ = static_cast<T*>(g_object_ref_sink(static_cast<gpointer>(object)));
    return handle;
  }

  GObjectPtr(const GObjectPtr& other)
      : object_(other.object_ ? static_cast<T*>(g_object_ref(static_cast<gpointer>(other.object_)))
                              : nullptr) {}
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (T* object = std::exchange(object_, nullptr)) g_object_unref(object);
  }

 private:
  T* object_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// One signal handler, disconnected when the connection is destroyed. It keeps the instance
// alive so the disconnect never touches a finalized object.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data)
      : instance_(GObjectPtr<GObject>::retain(G_OBJECT(instance))),
        id_(g_signal_connect(instance, signal, callback, data)) {}
  ~SignalConnection() { disconnect(); }

  SignalConnection(SignalConnection&& other) noexcept
      : instance_(std::move(other.instance_)), id_(std::exchange(other.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      instance_ = std::move(other.instance_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;

  void disconnect() {
    // Disposing an object (gtk_widget_destroy) already removes every handler it had.
    if (id_ != 0 && instance_ && g_signal_handler_is_connected(instance_.get(), id_)) {
      g_signal_handler_disconnect(instance_.get(), id_);
    }
    id_ = 0;
    instance_.reset();
  }

 private:
  GObjectPtr<GObject> instance_;
  gulong id_ = 0;
};

}  // namespace orv::platform::linux_backend
