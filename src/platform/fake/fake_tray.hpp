#pragma once

// A tray that records the menus and icon it was given, holds its entries' state, and lets a
// test click entries and the icon.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.hpp"

namespace orv::platform::fake {

class FakeMenuEntry final : public MenuEntry {
 public:
  explicit FakeMenuEntry(const MenuItem& item)
      : text(item.text), checked(item.checked), enabled(item.enabled) {}
  void set_text(const std::string& value) override { text = value; }
  void set_checked(bool value) override { checked = value; }
  void set_enabled(bool value) override { enabled = value; }

  std::string text;
  bool checked;
  bool enabled;
};

class FakeTray final : public Tray {
 public:
  struct Popup {
    std::vector<MenuItem> items;
    std::string window_label;
  };

  Status set_menu(const std::vector<MenuItem>& items) override {
    if (fail_menu) return make_error(*fail_menu);
    menu = items;
    add_entries(items);
    return Status::success();
  }
  std::shared_ptr<MenuEntry> entry(const std::string& id) override { return fake_entry(id); }
  Status show_icon(const TrayIconOptions& options) override {
    if (fail_icon) return make_error(*fail_icon);
    icon = options;
    return Status::success();
  }
  Status popup_menu(const std::vector<MenuItem>& items, Window& window) override {
    if (fail_popup) return make_error(*fail_popup);
    popups.push_back({items, window.label()});
    return Status::success();
  }
  void set_menu_handler(std::function<void(const std::string&)> handler) override {
    menu_handler_ = std::move(handler);
  }
  void set_click_handler(std::function<void()> handler) override {
    click_handler_ = std::move(handler);
  }
  bool host_missing() const override { return missing_host; }

  // What the user would do.
  void click(const std::string& id) {
    if (menu_handler_) menu_handler_(id);
  }
  void left_click() {
    if (click_handler_) click_handler_();
  }

  std::shared_ptr<FakeMenuEntry> fake_entry(const std::string& id) {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second;
  }

  std::vector<MenuItem> menu;
  std::optional<TrayIconOptions> icon;
  std::vector<Popup> popups;
  std::optional<std::string> fail_menu;
  std::optional<std::string> fail_icon;
  std::optional<std::string> fail_popup;
  bool missing_host = false;

 private:
  void add_entries(const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
      if (!item.id.empty()) entries_[item.id] = std::make_shared<FakeMenuEntry>(item);
      add_entries(item.children);
    }
  }

  std::map<std::string, std::shared_ptr<FakeMenuEntry>> entries_;
  std::function<void(const std::string&)> menu_handler_;
  std::function<void()> click_handler_;
};

}  // namespace orv::platform::fake
