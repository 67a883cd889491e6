#include "platform/windows/notifier.hpp"

#include <shellapi.h>

#include <chrono>
#include <cwchar>

#include "platform/windows/wide_text.hpp"

namespace orv::platform::windows_backend {
namespace {

constexpr auto EXIT_GRACE = std::chrono::seconds(1);

struct Request {
  NotifyIconTarget target;
  HICON icon = nullptr;  // the tray's, which outlives the notifier
  std::wstring title;
  std::wstring body;
  std::function<void()> clicked;  // empty: a plain notification
};

std::wstring fitted(const std::string& text, size_t capacity) {
  std::wstring wide = widen(text);
  if (wide.empty()) return L" ";
  if (wide.size() <= capacity) return wide;
  size_t length = capacity - 1;  // room for the ellipsis
  if (IS_HIGH_SURROGATE(wide[length - 1])) --length;
  wide.resize(length);
  return wide + L"\u2026";
}

}  // namespace

std::wstring balloon_title(const std::string& title) {
  return fitted(title, ARRAYSIZE(NOTIFYICONDATAW{}.szInfoTitle) - 1);
}

std::wstring balloon_body(const std::string& body) {
  return fitted(body, ARRAYSIZE(NOTIFYICONDATAW{}.szInfo) - 1);
}

struct BalloonNotifier::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<Request> pending;
  bool busy = false;
  bool stopping = false;
  // The callback of the balloon the shell shows now; empty when it is not clickable.
  std::function<void()> latest_clicked;
};

namespace {

using Shared = BalloonNotifier::Shared;

bool show(const Request& request) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = request.target.window;
  data.uID = request.target.id;
  // With version 4 the standard tooltip stays only while every change asks for it.
  data.uFlags = NIF_INFO | NIF_SHOWTIP;
  std::wmemcpy(data.szInfoTitle, request.title.c_str(), request.title.size() + 1);
  std::wmemcpy(data.szInfo, request.body.c_str(), request.body.size() + 1);
  data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
  data.hBalloonIcon = request.icon;
  if (request.icon == nullptr) data.dwInfoFlags = NIIF_INFO;
  return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

void work(std::shared_ptr<Shared> shared) {
  std::unique_lock lock(shared->mutex);
  while (true) {
    shared->wake.wait(lock, [&] { return shared->stopping || !shared->pending.empty(); });
    if (shared->stopping) break;
    Request request = std::move(shared->pending.front());
    shared->pending.pop_front();
    shared->busy = true;
    lock.unlock();
    bool shown = false;
    try {
      shown = show(request);
    } catch (...) {
      // Dropped like every other failure to notify.
    }
    lock.lock();
    // The new balloon replaces the one a click would have been about.
    if (shown) shared->latest_clicked = std::move(request.clicked);
    shared->busy = false;
    shared->idle.notify_all();
  }
  shared->busy = false;
  shared->idle.notify_all();
}

}  // namespace

BalloonNotifier::BalloonNotifier(WindowsTray& tray)
    : tray_(tray), shared_(std::make_shared<Shared>()), worker_(work, shared_) {
  tray_.set_balloon_click_handler([shared = shared_] {
    std::function<void()> clicked;
    {
      std::lock_guard lock(shared->mutex);
      clicked = std::exchange(shared->latest_clicked, nullptr);
    }
    if (clicked) clicked();
  });
}

BalloonNotifier::~BalloonNotifier() {
  tray_.set_balloon_click_handler(nullptr);
  std::unique_lock lock(shared_->mutex);
  shared_->stopping = true;
  shared_->pending.clear();
  shared_->latest_clicked = nullptr;
  shared_->wake.notify_all();
  const bool finished = shared_->idle.wait_for(lock, EXIT_GRACE, [&] { return !shared_->busy; });
  lock.unlock();
  // The worker shares the state, so it may outlive this object safely.
  if (finished) {
    worker_.join();
  } else {
    worker_.detach();
  }
}

void BalloonNotifier::notify(const std::string& title, const std::string& body) {
  notify_clickable(title, body, nullptr);
}

void BalloonNotifier::notify_clickable(const std::string& title, const std::string& body,
                                       std::function<void()> clicked) {
  auto target = tray_.balloon_target();
  if (!target) return;
  Request request{*target, tray_.large_icon(), balloon_title(title), balloon_body(body),
                  std::move(clicked)};
  std::lock_guard lock(shared_->mutex);
  if (shared_->stopping) return;
  shared_->pending.push_back(std::move(request));
  shared_->wake.notify_one();
}

}  // namespace orv::platform::windows_backend
