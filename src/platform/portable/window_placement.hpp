#pragma once

#include <vector>

#include "platform/window_shell.hpp"

namespace orv::platform {

// Where a window whose outer rectangle (its frame included) is `frame` goes so that all of it
// lies inside the work area of one monitor: the area it overlaps most, or the nearest one when
// it overlaps none (its monitor was removed, the resolution went down). A window larger than
// that area is shrunk to it. A window that already fits keeps its rectangle; with no work area
// known nothing moves.
Rect fit_in_work_areas(const Rect& frame, const std::vector<Rect>& work_areas);

}  // namespace orv::platform
