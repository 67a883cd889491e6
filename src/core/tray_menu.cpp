#include "core/tray_menu.hpp"

#include "core/island/island.hpp"
#include "core/app.hpp"
#include "core/default_icon.hpp"
#include "core/menu_events.hpp"

namespace orv {
namespace {

using platform::MenuItem;

// The updates drive the "update" entry's text through their own small interface.
class UpdateEntry final : public UpdateMenuEntry {
 public:
  explicit UpdateEntry(std::shared_ptr<platform::MenuEntry> entry) : entry_(std::move(entry)) {}
  void set_text(const std::string& text) override { entry_->set_text(text); }

 private:
  std::shared_ptr<platform::MenuEntry> entry_;
};

// The island drives its two entries through its own small interface.
class IslandEntry final : public IslandMenuEntry {
 public:
  explicit IslandEntry(std::shared_ptr<platform::MenuEntry> entry) : entry_(std::move(entry)) {}
  void set_checked(bool checked) override { entry_->set_checked(checked); }
  void set_enabled(bool enabled) override { entry_->set_enabled(enabled); }

 private:
  std::shared_ptr<platform::MenuEntry> entry_;
};

std::shared_ptr<IslandMenuEntry> island_entry(App& app, const char* id) {
  auto entry = app.services.tray.entry(id);
  return entry ? std::make_shared<IslandEntry>(std::move(entry)) : nullptr;
}

}  // namespace

std::vector<MenuItem> tray_menu(bool autostart_on) {
  using namespace menu_id;
  return {
      MenuItem::plain(OPEN, "Abrir Orv Vesk"),
      MenuItem::plain(NEW, "Nova conversa"),
      MenuItem::plain(VOICE, "Falar com o Vesk"),
      MenuItem::separator(),
      MenuItem::plain(SETTINGS, "Configurações…"),
      MenuItem::plain(SERVER, "Trocar servidor…"),
      MenuItem::check(AUTOSTART, "Iniciar com o sistema", autostart_on),
      MenuItem::plain(UPDATE, UPDATE_ENTRY_IDLE_TEXT),
      MenuItem::separator(),
      MenuItem::submenu("Notch",
                        {
                            MenuItem::plain(NOTCH_OPEN, "Abrir o Vesk no topo da tela"),
                            MenuItem::separator(),
                            MenuItem::check(NOTCH_SHOW, "Mostrar o Vesk no topo da tela", true),
                        }),
      MenuItem::plain(QUIT, "Sair do Orv Vesk"),
  };
}

std::vector<MenuItem> app_menu() {
  using namespace menu_id;
  MenuItem reload = MenuItem::plain(RELOAD, "Recarregar");
  reload.accelerator = "CmdOrCtrl+R";
  MenuItem settings = MenuItem::plain(SETTINGS, "Configurações do app…");
  settings.accelerator = "CmdOrCtrl+,";
  return {
      MenuItem::plain(NEW, "Nova conversa"),
      MenuItem::plain(VOICE, "Falar com o Vesk"),
      MenuItem::separator(),
      std::move(reload),
      std::move(settings),
  };
}

bool autostart_state(App& app) {
  auto enabled = app.services.autostart.is_enabled();
  return enabled && *enabled;
}

Status build_tray_menu(App& app, bool autostart_on) {
  platform::Tray& tray = app.services.tray;
  if (auto built = tray.set_menu(tray_menu(autostart_on)); !built) return built;
  app.state.island.register_menu_entries(
      {island_entry(app, menu_id::NOTCH_OPEN), island_entry(app, menu_id::NOTCH_SHOW)});
  app.state.update.register_menu_entry(std::make_shared<UpdateEntry>(tray.entry(menu_id::UPDATE)));
  app.state.autostart_entry.set(tray.entry(menu_id::AUTOSTART));
  return Status::success();
}

Status create_tray_icon(App& app) {
  platform::Tray& tray = app.services.tray;
  tray.set_menu_handler([&app](const std::string& id) { handle_menu_event(app, id); });
  tray.set_click_handler([&app] { show_main_window(app); });
  auto icon = default_window_icon();
  if (!icon) return make_error(icon.error());
  return tray.show_icon({TRAY_ICON_ID, TRAY_TOOLTIP, std::move(icon).value()});
}

CommandResult show_app_menu(App& app, const CallContext& context, const Args&) {
  platform::Window* window = app.services.shell.find_window(context.window_label);
  if (window == nullptr) return make_error("janela não encontrada");
  if (auto shown = app.services.tray.popup_menu(app_menu(), *window); !shown) {
    return make_error(shown.error());
  }
  return nlohmann::ordered_json(nullptr);
}

}  // namespace orv
