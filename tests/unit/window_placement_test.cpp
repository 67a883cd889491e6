// Where a window goes so that it stays inside the work area of a monitor.

#include <gtest/gtest.h>

#include <vector>

#include "platform/portable/window_placement.hpp"

namespace orv::platform {
namespace {

struct FitCase {
  const char* name;
  Rect frame;
  std::vector<Rect> work_areas;
  Rect expected;
};

class FitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitTest, KeepsTheWholeWindowInsideOneWorkArea) {
  const FitCase& c = GetParam();
  EXPECT_EQ(fit_in_work_areas(c.frame, c.work_areas), c.expected);
}

// One full-HD screen with a 40 px panel at the bottom; a second one to its right, lower and
// taller; a third left of the first, above it (negative coordinates).
const Rect LEFT{0, 0, 1920, 1040};
const Rect RIGHT{1920, 200, 1280, 1024};
const Rect ABOVE_LEFT{-1280, -1024, 1280, 1024};

INSTANTIATE_TEST_SUITE_P(
    Cases, FitTest,
    ::testing::Values(
        FitCase{"fits", {100, 80, 1180, 800}, {LEFT}, {100, 80, 1180, 800}},
        FitCase{"exactly_the_area", {0, 0, 1920, 1040}, {LEFT}, {0, 0, 1920, 1040}},
        FitCase{"off_the_right", {1500, 80, 800, 600}, {LEFT}, {1120, 80, 800, 600}},
        // The reported fault: the bottom edge under the panel.
        FitCase{"off_the_bottom", {200, 400, 1180, 800}, {LEFT}, {200, 240, 1180, 800}},
        FitCase{"off_both", {1800, 1000, 400, 300}, {LEFT}, {1520, 740, 400, 300}},
        FitCase{"negative_origin", {-300, -50, 800, 600}, {LEFT}, {0, 0, 800, 600}},
        FitCase{"wider_than_the_area", {300, 100, 2500, 600}, {LEFT}, {0, 100, 1920, 600}},
        FitCase{"larger_both_ways", {50, 50, 3000, 2000}, {LEFT}, {0, 0, 1920, 1040}},
        FitCase{"far_away_single_monitor", {9000, 7000, 800, 600}, {LEFT}, {1120, 440, 800, 600}},
        FitCase{"inside_the_second", {2000, 300, 800, 600}, {LEFT, RIGHT}, {2000, 300, 800, 600}},
        FitCase{"across_both_mostly_right",
                {1800, 300, 800, 600},
                {LEFT, RIGHT},
                {1920, 300, 800, 600}},
        FitCase{
            "across_both_mostly_left", {1500, 300, 800, 600}, {LEFT, RIGHT}, {1120, 300, 800, 600}},
        // Above the second monitor, where no screen is: the nearest one takes it.
        FitCase{"in_the_gap_above_the_second",
                {2000, 0, 800, 150},
                {LEFT, RIGHT},
                {2000, 200, 800, 150}},
        FitCase{"removed_monitor_nearest_is_right",
                {4000, 500, 800, 600},
                {LEFT, RIGHT},
                {2400, 500, 800, 600}},
        FitCase{"removed_monitor_nearest_is_left",
                {-2000, 500, 800, 600},
                {LEFT, RIGHT},
                {0, 440, 800, 600}},
        FitCase{
            "negative_monitor", {-900, -400, 800, 600}, {LEFT, ABOVE_LEFT}, {-900, -600, 800, 600}},
        FitCase{"no_work_area_known", {5000, 5000, 800, 600}, {}, {5000, 5000, 800, 600}},
        FitCase{"empty_areas_ignored",
                {5000, 50, 800, 600},
                {{0, 0, 0, 0}, LEFT},
                {1120, 50, 800, 600}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::platform
