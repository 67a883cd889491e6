#include "core/island/island_geometry.hpp"

#include <cmath>
#include <cstdint>

#include "core/app.hpp"
#include "core/island/island.hpp"

namespace orv {

int island_physical_length(int logical, double scale, int available) {
  constexpr double MAX_LENGTH = 4294967295.0;
  // std::round takes halves away from zero; a NaN product counts as nothing.
  double length = std::round(static_cast<double>(logical) * scale);
  if (!(length >= 0.0)) length = 0.0;
  if (length > MAX_LENGTH) length = MAX_LENGTH;
  const double limit = available > 0 ? available : 1;
  return static_cast<int>(length < limit ? length : limit);
}

platform::Size island_physical_size(platform::Size logical, double scale,
                                    const platform::Rect& work_area) {
  return {island_physical_length(logical.width, scale, work_area.width),
          island_physical_length(logical.height, scale, work_area.height)};
}

int island_left(const platform::Rect& work_area, int window_width) {
  // Unsigned steps give the 32-bit wrap-around without signed overflow.
  const auto wrap = [](uint32_t value) { return static_cast<int32_t>(value); };
  const int32_t spare =
      wrap(static_cast<uint32_t>(work_area.width) - static_cast<uint32_t>(window_width));
  const int32_t half = spare / 2 > 0 ? spare / 2 : 0;
  return wrap(static_cast<uint32_t>(work_area.x) + static_cast<uint32_t>(half));
}

void place_island(App& app, platform::Window& window) {
  auto monitor = app.services.shell.primary_monitor();
  if (!monitor) return;
  const platform::Rect& area = monitor->work_area;
  const platform::Size logical =
      app.state.island.expanded.load() ? ISLAND_EXPANDED_SIZE : ISLAND_COLLAPSED_SIZE;
  const platform::Size size = island_physical_size(logical, monitor->scale_factor, area);
  // Every call is skipped when nothing changed: this runs after every change of the desktop
  // while shown, and each question costs round trips to the display server.
  // What the window cannot tell (a surface the compositor places does not know where it is)
  // is set each time but counts as no move: asking again would never find it in place.
  auto actual = window.outer_size();
  bool moved = false;
  if (actual != size) {
    window.set_outer_size(size);
    moved = actual.has_value();
    // The window manager may have refused the size; centre what the window really is.
    actual = window.outer_size();
  }
  const platform::Point target{island_left(area, actual ? actual->width : size.width), area.y};
  if (const auto position = window.outer_position(); position != target) {
    window.set_outer_position(target);
    moved = moved || position.has_value();
  }
  // The window manager may apply a new size or place only later (the size read back above can
  // still be the old one, and the island centred for it): the watcher checks again a second
  // later, whether or not the desktop changed meanwhile, until nothing needs to move.
  if (moved) app.state.island.request_check();
}

}  // namespace orv
