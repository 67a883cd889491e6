#include "platform/portable/window_placement.hpp"

#include <algorithm>
#include <cstdint>

namespace orv::platform {
namespace {

int64_t overlap(const Rect& a, const Rect& b) {
  const int64_t width = std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width) -
                        std::max<int64_t>(a.x, b.x);
  const int64_t height = std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height) -
                         std::max<int64_t>(a.y, b.y);
  return width > 0 && height > 0 ? width * height : 0;
}

// Squared distance from the rectangle's centre to the nearest point of `area`.
int64_t distance_squared(const Rect& frame, const Rect& area) {
  const auto axis = [](int64_t centre, int64_t start, int64_t length) -> int64_t {
    if (centre < start) return start - centre;
    if (centre > start + length) return centre - (start + length);
    return 0;
  };
  const int64_t dx = axis(int64_t{frame.x} + frame.width / 2, area.x, area.width);
  const int64_t dy = axis(int64_t{frame.y} + frame.height / 2, area.y, area.height);
  return dx * dx + dy * dy;
}

const Rect& best_area(const Rect& frame, const std::vector<Rect>& areas) {
  const Rect* best = &areas.front();
  int64_t best_overlap = overlap(frame, *best);
  for (const Rect& area : areas) {
    if (const int64_t shared = overlap(frame, area); shared > best_overlap) {
      best = &area;
      best_overlap = shared;
    }
  }
  if (best_overlap > 0) return *best;
  for (const Rect& area : areas) {
    if (distance_squared(frame, area) < distance_squared(frame, *best)) best = &area;
  }
  return *best;
}

}  // namespace

Rect fit_in_work_areas(const Rect& frame, const std::vector<Rect>& work_areas) {
  std::vector<Rect> areas;
  for (const Rect& area : work_areas) {
    if (area.width > 0 && area.height > 0) areas.push_back(area);
  }
  if (areas.empty()) return frame;
  const Rect& area = best_area(frame, areas);
  Rect fitted;
  fitted.width = std::clamp(frame.width, 1, area.width);
  fitted.height = std::clamp(frame.height, 1, area.height);
  fitted.x = std::clamp(frame.x, area.x, area.x + area.width - fitted.width);
  fitted.y = std::clamp(frame.y, area.y, area.y + area.height - fitted.height);
  return fitted;
}

}  // namespace orv::platform
