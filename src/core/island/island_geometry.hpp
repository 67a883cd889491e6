#pragma once

// Where the island goes: its size in physical pixels and its place at the top centre of the
// primary display's work area. Pure arithmetic, shared by every placement.

#include "platform/window_shell.hpp"

namespace orv {

// The two forms, in logical pixels.
inline constexpr platform::Size ISLAND_COLLAPSED_SIZE{260, 52};
inline constexpr platform::Size ISLAND_EXPANDED_SIZE{420, 440};

// One side in physical pixels: `logical` times `scale` rounded half away from zero, within
// 0 to 4294967295, then at most `available` (a work area side of 0 or less counts as 1).
int island_physical_length(int logical, double scale, int available);

platform::Size island_physical_size(platform::Size logical, double scale,
                                    const platform::Rect& work_area);

// The left edge that centres a window `window_width` wide in the work area, never left of
// it. Computed as 32-bit signed arithmetic with wrap-around, halving toward zero.
int island_left(const platform::Rect& work_area, int window_width);

}  // namespace orv
