/*
 * Unit tests for the screen helpers: double-to-integer rounding and truncation that saturate
 * instead of overflowing, NaN-ignoring min/max, overflow-free midpoints and sums, physical/logical
 * unit conversion, rail thickness, nearest-monitor choice, and the platform queries that go
 * through a shell. Each TestApp carries a fake shell whose cursor, button, monitors and windows a
 * test sets directly. The queries read that shell only once a window handle has been registered
 * with register_window_handle. Before that, or with no shell, or when the shell fails, they return
 * fixed fallbacks: cursor at the origin, button up, a 1920x1080 area at the origin, and no window
 * rectangle.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/registry.h"
#include "fake_shell.h"
#include "rect_edges.h"
#include "panel/screen.h"

namespace pelbo {
namespace {

using testkit::Edges;
using testkit::TestApp;

// Saturation limits and non-finite inputs shared by the tables below.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(ScreenRounding, RoundsHalvesAwayFromZeroAndSaturates) {
    struct Case {
        double in;
        int32_t round, trunc;
    };
    // 0.49999999999999994 is the largest double below a half, and adding 0.5 to it rounds up to
    // exactly 1.0, so round_i32 must keep it at 0 by some other route than flooring x + 0.5.
    // 2147483646.5 rounds away from zero onto kMax itself; past either end the result clamps, and
    // NaN becomes 0.
    const Case cases[] = {
        {2.5, 3, 2},
        {-2.5, -3, -2},
        {0.5, 1, 0},
        {-0.5, -1, 0},
        {1.4999999999999998, 1, 1},
        {0.49999999999999994, 0, 0},
        {2.9, 3, 2},
        {-2.9, -3, -2},
        {-0.0, 0, 0},
        {2147483646.5, kMax, 2147483646},
        {2147483647.4, kMax, kMax},
        {-2147483648.4, kMin, kMin},
        {-2147483648.6, kMin, kMin},
        {3e9, kMax, kMax},
        {-3e9, kMin, kMin},
        {kInf, kMax, kMax},
        {-kInf, kMin, kMin},
        {kNaN, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(round_i32(c.in), c.round) << c.in;
        EXPECT_EQ(trunc_i32(c.in), c.trunc) << c.in;
    }
    // round_half_away keeps the result as a double, with the same half-away rule as round_i32.
    EXPECT_EQ(round_half_away(2.5), 3.0);
    EXPECT_EQ(round_half_away(-2.5), -3.0);
}

// The unsigned forms clamp negatives and NaN to 0 and anything above 4294967295 to the type's
// maximum.
TEST(ScreenRounding, UnsignedConversionsSaturateAtZeroAndTheTop) {
    EXPECT_EQ(round_u32(1.5), 2u);
    EXPECT_EQ(trunc_u32(1.9), 1u);
    EXPECT_EQ(round_u32(-3.0), 0u);
    EXPECT_EQ(trunc_u32(kNaN), 0u);
    EXPECT_EQ(round_u32(5e9), std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(trunc_u32(kInf), std::numeric_limits<uint32_t>::max());
}

// A NaN argument is dropped in favour of the other one; only two NaNs give NaN.
TEST(ScreenArithmetic, MinMaxIgnoreNaN) {
    EXPECT_EQ(max_f(kNaN, 300.0), 300.0);
    EXPECT_EQ(max_f(300.0, kNaN), 300.0);
    EXPECT_EQ(min_f(kNaN, 5.0), 5.0);
    EXPECT_TRUE(std::isnan(max_f(kNaN, kNaN)));
    EXPECT_EQ(max_f(120.0, 300.0), 300.0);
    EXPECT_EQ(min_f(-1.0, 2.0), -1.0);
}

TEST(ScreenArithmetic, MidpointTruncatesTowardZeroWithoutOverflow) {
    struct Case {
        int32_t a, b, mid;
    };
    // Halves move toward zero: -5 and 0 give -2.5, so -2, and -3 and -4 give -3.5, so -3. kMax
    // with kMax shows the midpoint is found without forming a sum that leaves int32 range.
    const Case cases[] = {
        {0, 5, 2}, {-5, 0, -2}, {-3, -4, -3}, {100, 200, 150}, {kMax, kMax, kMax}, {kMin, kMin, kMin}, {kMin, kMax, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(midpoint_i32(c.a, c.b), c.mid) << c.a << ", " << c.b;
}

// Sums and differences past the int32 range stick at the limit instead of wrapping.
TEST(ScreenArithmetic, CoordinateSumsSaturateInsteadOfOverflowing) {
    EXPECT_EQ(add_i32(50, 100), 150);
    EXPECT_EQ(add_i32(kMax, 1), kMax);
    EXPECT_EQ(sub_i32(kMin, 1), kMin);
    EXPECT_EQ(sub_i32(-10, 5), -15);
}

// 320.25 at scale 2 is 640.5 physical, so rounding gives 641 and truncation 640; -0.75 gives -1.5,
// which rounds away from zero to -2.
TEST(ScreenUnits, ConvertBetweenPhysicalAndLogical) {
    EXPECT_DOUBLE_EQ(to_logical(640.0, 2.0), 320.0);
    EXPECT_EQ(to_physical_round(320.25, 2.0), 641);
    EXPECT_EQ(to_physical_trunc(320.25, 2.0), 640);
    EXPECT_EQ(to_physical_round(-0.75, 2.0), -2);
    // A scale that cannot be used reads as 1.0 rather than dividing by zero.
    for (double bad : {0.0, -2.0, kNaN, kInf}) {
        EXPECT_DOUBLE_EQ(to_logical(640.0, bad), 640.0) << bad;
        EXPECT_EQ(to_physical_round(12.5, bad), 13) << bad;
    }
}

TEST(ScreenUnits, RailThicknessInEachUsersForm) {
    struct Case {
        double display_scale, tab_scale;
        double logical;
        int32_t physical, hit;
        double exact;
    };
    // The rows fit rail_thickness_exact as display_scale x tab_scale x 34 and physical/hit as that
    // product rounded/truncated: 2.0 x 0.82 x 34 = 55.76, giving 56 and 55. Logical rounds
    // tab_scale x 34 alone, so 0.82 gives 27.88, hence 28.
    const Case cases[] = {
        {1.0, 1.0, 34.0, 34, 34, 34.0},
        {1.0, 1.25, 43.0, 43, 42, 42.5},      // 42.5: round goes up, trunc down
        {2.0, 1.25, 43.0, 85, 85, 85.0},
        {1.0, 1.55, 53.0, 53, 52, 1.55 * 34.0},
        {2.0, 0.82, 28.0, 56, 55, 2.0 * 0.82 * 34.0},  // 55.76
        {1.5, 1.0, 34.0, 51, 51, 51.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.display_scale << " x " << c.tab_scale);
        EXPECT_EQ(rail_thickness_logical(c.tab_scale), c.logical);
        EXPECT_EQ(rail_thickness_physical(c.display_scale, c.tab_scale), c.physical);
        EXPECT_EQ(rail_thickness_hit(c.display_scale, c.tab_scale), c.hit);
        EXPECT_DOUBLE_EQ(rail_thickness_exact(c.display_scale, c.tab_scale), c.exact);
    }
}

// MonitorInfo at scale 1.0; the one-argument form uses the bounds as the work area too.
MonitorInfo monitor(IntRect bounds, IntRect work) { return MonitorInfo{bounds, work, 1.0}; }
MonitorInfo monitor(IntRect bounds) { return MonitorInfo{bounds, bounds, 1.0}; }

// Distance is measured to the bounds but the work area is returned. On an equal distance the
// monitor listed first wins, and an empty list gives 1920x1080 at the origin. In the tie row, y =
// 1080 is one row past the first monitor's last row 1079 and one row before the second's first row
// 1081.
TEST(NearestMonitor, PicksTheNearestIntRectAndTheFirstOnTies) {
    const MonitorInfo left = monitor({0, 0, 1920, 1080}, {0, 25, 1920, 1055});
    const MonitorInfo right = monitor({1920, 0, 1920, 1080}, {1920, 0, 1920, 1040});
    const MonitorInfo above = monitor({0, -1080, 1920, 1080});
    const MonitorInfo gap_a = monitor({0, 0, 100, 100});
    const MonitorInfo gap_b = monitor({201, 0, 100, 100});  // x = 150 is 51 columns from both
    const MonitorInfo overlap = monitor({1000, 0, 1920, 1080}, {1000, 0, 1000, 1000});
    const IntRect left_work{0, 25, 1920, 1055};
    const IntRect right_work{1920, 0, 1920, 1040};
    struct Case {
        const char* name;
        std::vector<MonitorInfo> list;
        int32_t px, py;
        IntRect expected;
    };
    const std::vector<Case> cases = {
        {"last column of the first", {left, right}, 1919, 500, left_work},
        {"first column of the second", {left, right}, 1920, 500, right_work},
        {"order does not decide a clear winner", {right, left}, 1919, 500, left_work},
        {"inside: the work area, not the bounds", {left}, 10, 5, left_work},
        {"far right of both", {left, right}, 5000, 500, right_work},
        {"below both, nearer the second", {left, right}, 2500, 2000, right_work},
        {"just above the first", {left, right, above}, 10, -1, IntRect{0, -1080, 1920, 1080}},
        {"one row past the first, one before the next: a tie", {left, {{0, 1081, 1920, 1080}, {0, 1081, 1, 1}, 1.0}},
         10, 1080, left_work},
        {"gap tie keeps the earlier", {gap_a, gap_b}, 150, 50, IntRect{0, 0, 100, 100}},
        {"gap tie keeps the earlier, reversed", {gap_b, gap_a}, 150, 50, IntRect{201, 0, 100, 100}},
        {"same bounds: the first listed", {left, monitor({0, 0, 1920, 1080}, {0, 0, 5, 5})}, 10, 10, left_work},
        {"inside two: the first listed", {overlap, left}, 1500, 500, IntRect{1000, 0, 1000, 1000}},
        {"no monitor", {}, 0, 0, IntRect{0, 0, 1920, 1080}},
        {"extreme coordinates", {left, right}, kMax, kMin, right_work},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nearest_monitor_in(c.list, c.px, c.py), c.expected);
    }
}

// A point on the last column 1919 is inside, so 1920 is one column out; (1922, 1083) is 3 columns
// and 4 rows out, giving 9 + 16. The last check holds only if the squared sum for opposite int32
// extremes does not wrap.
TEST(NearestMonitor, DistanceCountsColumnsPastTheEdge) {
    const IntRect bounds{0, 0, 1920, 1080};
    EXPECT_EQ(squared_distance(bounds, 1919, 0), 0u);
    EXPECT_EQ(squared_distance(bounds, 1920, 0), 1u);
    EXPECT_EQ(squared_distance(bounds, -1, -1), 2u);
    EXPECT_EQ(squared_distance(bounds, 1922, 1083), 9u + 16u);
    EXPECT_GT(squared_distance({kMin, kMin, 1, 1}, kMax, kMax), squared_distance(bounds, kMax, kMax));
}

// The fake shell already holds a cursor, button, monitor and window, yet every query gives its
// fallback until the first handle is registered; the first id handed out is 1.
TEST(ScreenQueries, AnswerFallbacksBeforeTheFirstWindowIsRegistered) {
    TestApp t;
    t.shell.set_cursor(IntPoint{300, 400});
    t.shell.set_left_button(true);
    t.shell.set_monitors({monitor({0, 0, 800, 600})});
    auto main = t.shell.add_window("main", {50, 60, 100, 200});
    EXPECT_EQ(cursor_position(), (IntPoint{0, 0}));
    EXPECT_FALSE(left_button_down());
    EXPECT_EQ(nearest_monitor(10, 10), (IntRect{0, 0, 1920, 1080}));
    EXPECT_EQ(window_outer_rect(1), std::nullopt);

    EXPECT_EQ(register_window_handle(t.app, main), 1u);
    EXPECT_EQ(cursor_position(), (IntPoint{300, 400}));
    EXPECT_TRUE(left_button_down());
    EXPECT_EQ(nearest_monitor(10, 10), (IntRect{0, 0, 800, 600}));
    // Edges gives right and bottom: 50 + 100 = 150 and 60 + 200 = 260.
    EXPECT_EQ(window_outer_rect(1), (std::optional<IntRect>(Edges{50, 60, 150, 260})));
}

// The fallbacks also apply for a missing cursor, an empty monitor list, an unknown id, a shell
// that refuses to answer and a closed window.
TEST(ScreenQueries, FailedPlatformQueriesGiveTheFallbacks) {
    TestApp t;
    auto main = t.shell.add_window("main", {50, 0, 100, 40});
    uint64_t id = register_window_handle(t.app, main);
    t.shell.set_cursor(std::nullopt);
    t.shell.set_monitors({});
    EXPECT_EQ(cursor_position(), (IntPoint{0, 0}));
    EXPECT_EQ(nearest_monitor(10, 10), (IntRect{0, 0, 1920, 1080}));
    EXPECT_EQ(window_outer_rect(id + 1), std::nullopt);  // never registered

    t.shell.set_queries_answer(false);
    EXPECT_EQ(window_outer_rect(id), std::nullopt);
    t.shell.set_queries_answer(true);
    t.shell.close_window("main");  // the stored handle outlives its window
    EXPECT_EQ(window_outer_rect(id), std::nullopt);
    // A new "main" reaches the registry only when it is registered again.
    auto reopened = t.shell.add_window("main", {0, 0, 10, 10});
    EXPECT_EQ(window_outer_rect(id), std::nullopt);
    // Registering a window named "main" again gives back the same id, which then reads the new
    // window's rectangle.
    EXPECT_EQ(register_window_handle(t.app, reopened), id);
    EXPECT_EQ(window_outer_rect(id), (std::optional<IntRect>(Edges{0, 0, 10, 10})));
}

// With no shell, registering still succeeds on a handle built by hand, but every query keeps its
// fallback.
TEST(ScreenQueries, WithoutAShellTheFallbacksApply) {
    TestApp t;
    t.app.shell = nullptr;
    register_window_handle(t.app, {"main", 1});
    EXPECT_EQ(cursor_position(), (IntPoint{0, 0}));
    EXPECT_FALSE(left_button_down());
    EXPECT_EQ(nearest_monitor(0, 0), (IntRect{0, 0, 1920, 1080}));
    EXPECT_EQ(window_outer_rect(1), std::nullopt);
}

}  // namespace
}  // namespace pelbo
