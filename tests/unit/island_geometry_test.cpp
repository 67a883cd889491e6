// Where the island goes: its size and place on the primary display, for every form, scale and
// work area, and how a placement is applied to the window.

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "core_fixture.hpp"
#include "core/island/island.hpp"
#include "core/island/island_geometry.hpp"

namespace orv::testing {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;

// Runs the island's size and position arithmetic over a table of work areas and scales, then
// applies placements to a fake window. In the table test the width from `island_physical_size`
// feeds `island_left`, so a wrong width also shows up as a wrong position. The window tests take
// the work area and scale from the fake shell's monitor and the form from the app state, then read
// the geometry and the calls the fake window recorded.
struct PlacementCase {
  const char* name;
  Rect work_area;
  double scale;
  bool expanded;
  Size size;
  Point position;
};

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, SizesAndCentresOnTheWorkArea) {
  const PlacementCase& c = GetParam();
  const Size logical = c.expanded ? ISLAND_EXPANDED_SIZE : ISLAND_COLLAPSED_SIZE;
  const Size size = island_physical_size(logical, c.scale, c.work_area);
  EXPECT_EQ(size, c.size);
  EXPECT_EQ((Point{island_left(c.work_area, size.width), c.work_area.y}), c.position);
}

// The size is the logical size times the scale, limited to the work area; the left edge is the
// area's `x` plus half the spare width, rounded down. At 1.25 the width is 260 * 1.25 = 325 and
// the left edge (1920 - 325) / 2 = 797. A negative origin only shifts the result: -1280 + (1280 -
// 260) / 2 = -770.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTest,
    ::testing::Values(
        PlacementCase{"full_hd_1", {0, 0, 1920, 1040}, 1.0, false, {260, 52}, {830, 0}},
        PlacementCase{"odd_width_1", {0, 0, 1919, 1040}, 1.0, false, {260, 52}, {829, 0}},
        PlacementCase{"full_hd_1_expanded", {0, 0, 1920, 1040}, 1.0, true, {420, 440}, {750, 0}},
        PlacementCase{"scale_1_25", {0, 0, 1920, 1040}, 1.25, false, {325, 65}, {797, 0}},
        PlacementCase{"scale_1_25_expanded", {0, 0, 1920, 1040}, 1.25, true, {525, 550}, {697, 0}},
        PlacementCase{"scale_1_5", {0, 0, 1920, 1040}, 1.5, false, {390, 78}, {765, 0}},
        PlacementCase{"scale_1_5_expanded", {0, 0, 1920, 1040}, 1.5, true, {630, 660}, {645, 0}},
        PlacementCase{"scale_2", {0, 0, 3840, 2080}, 2.0, false, {520, 104}, {1660, 0}},
        PlacementCase{"scale_2_expanded", {0, 0, 3840, 2080}, 2.0, true, {840, 880}, {1500, 0}},
        // 292.5 and 58.5: halves go away from zero.
        PlacementCase{"halves_round_up", {0, 0, 1920, 1040}, 1.125, false, {293, 59}, {813, 0}},
        PlacementCase{"narrower_than_expanded", {0, 0, 400, 1040}, 1.0, true, {400, 440}, {0, 0}},
        PlacementCase{"lower_than_expanded", {0, 0, 1920, 300}, 1.0, true, {420, 300}, {750, 0}},
        PlacementCase{
            "smaller_both_ways_offset", {50, 20, 300, 200}, 1.5, true, {300, 200}, {50, 20}},
        PlacementCase{"dock_on_the_left", {64, 0, 1856, 1080}, 1.0, false, {260, 52}, {862, 0}},
        PlacementCase{"taskbar_at_the_top", {0, 40, 1920, 1040}, 1.0, false, {260, 52}, {830, 40}},
        PlacementCase{
            "negative_origin", {-1280, -200, 1280, 1024}, 1.0, false, {260, 52}, {-770, -200}},
        PlacementCase{"zero_work_area_counts_as_one", {10, 5, 0, 0}, 1.0, false, {1, 1}, {10, 5}},
        PlacementCase{
            "huge_scale_is_limited", {0, 0, 1920, 1040}, 1e12, false, {1920, 1040}, {0, 0}},
        PlacementCase{"zero_scale", {0, 0, 1920, 1040}, 0.0, false, {0, 0}, {960, 0}},
        PlacementCase{"nan_scale", {0, 0, 1920, 1040}, std::nan(""), false, {0, 0}, {960, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IslandLeft, AWindowWiderThanTheWorkAreaSitsAtItsLeftEdge) {
  // The window manager may keep a window wider than asked; it is then never pushed left.
  EXPECT_EQ(island_left({100, 0, 300, 500}, 420), 100);
  // One pixel too wide already counts as no spare room, while two spare pixels move the window
  // right by one.
  EXPECT_EQ(island_left({100, 0, 300, 500}, 301), 100);
  EXPECT_EQ(island_left({100, 0, 300, 500}, 298), 101);
}

TEST(IslandLeft, UsesSignedThirtyTwoBitArithmetic) {
  constexpr int MAX = std::numeric_limits<int>::max();
  // The spare room does not fit in 32 bits and wraps negative: the island sits at the left.
  EXPECT_EQ(island_left({0, 0, MAX, 100}, -2), 0);
  // MAX is odd, so (MAX - 1) / 2 and MAX / 2 are the same number.
  EXPECT_EQ(island_left({0, 0, MAX, 100}, 1), MAX / 2);
}

// Applying a placement to a window: only what differs is changed.
class PlaceIslandTest : public CoreTest {
 protected:
  // The probe is built directly on the fake shell and is not the app's own island, so these tests
  // need no saved panel.
  void SetUp() override {
    start();
    platform::WindowOptions options;
    options.label = "probe";
    window = std::make_unique<platform::fake::FakeWindow>(shell, std::move(options));
  }
  std::unique_ptr<platform::fake::FakeWindow> window;
};

TEST_F(PlaceIslandTest, SetsOnlyWhatDiffers) {
  shell.monitor = platform::Monitor{{0, 40, 1920, 1040}, 1.5};
  place_island(*app, *window);
  EXPECT_EQ(window->size, (Size{390, 78}));
  EXPECT_EQ(window->position, (Point{765, 40}));
  EXPECT_THAT(window->calls, ::testing::ElementsAre("set_outer_size", "set_outer_position"));

  // With the record cleared, the list shows the second call's work alone: the geometry already
  // matches, so neither setter runs.
  window->calls.clear();
  place_island(*app, *window);
  EXPECT_TRUE(window->calls.empty());

  // Expanded at 1.5 is 420 * 1.5 = 630 by 440 * 1.5 = 660, with the left edge at (1920 - 630) / 2
  // = 645.
  app->state.island.expanded = true;
  place_island(*app, *window);
  EXPECT_EQ(window->size, (Size{630, 660}));
  EXPECT_EQ(window->position, (Point{645, 40}));
}

// The window cannot report its width here, so the left edge has to come from the computed 260.
TEST_F(PlaceIslandTest, UnreadableGeometryIsSetFromTheComputedSize) {
  window->geometry_readable = false;
  place_island(*app, *window);
  EXPECT_EQ(window->size, (Size{260, 52}));
  EXPECT_EQ(window->position, (Point{830, 0}));
}

TEST_F(PlaceIslandTest, WithoutAPrimaryMonitorNothingChanges) {
  shell.monitor.reset();
  // A size no placement would produce, so that any resize shows.
  window->size = {7, 7};
  place_island(*app, *window);
  EXPECT_TRUE(window->calls.empty());
  EXPECT_EQ(window->size, (Size{7, 7}));
}

}  // namespace
}  // namespace orv::testing
