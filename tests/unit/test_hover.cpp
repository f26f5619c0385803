/*
 * Checks the hover logic that decides, from the cursor and the main window's edge rectangle,
 * whether the window lets clicks pass through, along with the helpers built around it. The pure
 * helpers come first: hit_test_at with its HitParams, the log line, the auto-hide miss counter,
 * the hint strip placement and the drawn region. HoverFixture then drives hover_poll_round against
 * a fake shell whose "main" window is docked on the right of the screen. It reads results back
 * from AppState through with_state and from the shell's recorded calls and window flags. Every
 * fixture round passes the same `now`, so a toggle guard holds only when it is set later than
 * that.
 */
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json_files.h"
#include "core/registry.h"
#include "core/router.h"
#include "fake_shell.h"
#include "rect_edges.h"
#include "panel/edge_drag.h"
#include "panel/hover.h"

namespace pelbo {
namespace {

using testkit::Edges;
using testkit::TestApp;
using testkit::calls_starting;
using testkit::log_messages;
using Clock = std::chrono::steady_clock;

// --- Hit test ----------------------------------------------------------------------

struct HitCase {
    const char* what;
    const char* side;
    Edges rect;
    IntPoint cursor;
    bool panel_open;
    // force is the toast flag that makes the whole window catch the cursor; ignore, inside and
    // over_rail are the results each row expects.
    bool force;
    bool ignore;
    bool inside;
    bool over_rail;
};

// Shared parameters: rail length 300, and a panel 320 across and 460 along, at tab scale 1 and
// offset 0; tests that need another offset change it afterwards. The scaled figures in the test
// comments add 8 to the cross and to the span, e.g. 320 + 8 = 328 and 460 + 8 = 468.
HitParams params_for(const char* side, double scale, bool panel_open, bool force) {
    HitParams p;
    p.side = side;
    p.scale = scale;
    p.panel_open = panel_open;
    p.force = force;
    p.tab_scale = 1.0;
    p.rail_extent = 300.0;
    p.cross = 320.0;
    p.content_span = 460.0;
    p.panel_offset = 0.0;
    return p;
}

TEST(HoverHitTest, RightSideAtScaleTwo) {
    // rail = trunc(2 x 34) = 68, rail length 600, panel reach 68 + 656 = 724,
    // panel length trunc(2 x 468) = 936 from y0.
    const Edges r{1372, 50, 2880, 970};
    // Edges count as inside at both ends, so x1 = 2880 and y1 = 970 are inside. The rail covers x
    // from x1 - 68 = 2812 to x1, and y from y0 = 50 to 50 + 600 = 650. With the panel open, clicks
    // are caught out to x1 - 724 = 2156; with it closed, space off the rail passes through.
    // over_rail is judged on the rail's lines alone, so x = 2881 is over_rail yet outside the
    // window and ignored.
    const HitCase cases[] = {
        {"over the rail", "right", r, {2850, 300}, false, false, false, true, true},
        {"right edge column x1 is inside", "right", r, {2880, 300}, false, false, false, true, true},
        {"one past x1 is outside", "right", r, {2881, 300}, false, false, true, false, true},
        {"bottom row y1 is inside", "right", r, {2850, 970}, false, false, true, true, false},
        {"rail's inner edge", "right", r, {2812, 300}, false, false, false, true, true},
        {"just inside the rail's inner edge", "right", r, {2811, 300}, false, false, true, true, false},
        {"rail's last row along the edge", "right", r, {2850, 650}, false, false, false, true, true},
        {"past the rail's length", "right", r, {2850, 651}, false, false, true, true, false},
        {"panel closed: transparent space", "right", r, {2200, 300}, false, false, true, true, false},
        {"panel open: inside the margin", "right", r, {2156, 300}, true, false, false, true, false},
        {"panel open: beyond the margin", "right", r, {2155, 300}, true, false, true, true, false},
        {"toast: the whole window catches", "right", r, {1372, 970}, false, true, false, true, false},
        {"toast: outside still passes", "right", r, {1371, 500}, false, true, true, false, false},
    };
    // The rail thickness comes back as 68 in every row, whatever the cursor.
    for (const auto& c : cases) {
        const HitTest h = hit_test_at(c.rect, c.cursor, params_for(c.side, 2.0, c.panel_open, c.force));
        EXPECT_EQ(h.ignore, c.ignore) << c.what;
        EXPECT_EQ(h.inside, c.inside) << c.what;
        EXPECT_EQ(h.over_rail, c.over_rail) << c.what;
        EXPECT_EQ(h.rail, 68) << c.what;
    }
}

TEST(HoverHitTest, EverySideAtScaleOne) {
    // rail 34, rail length 300, panel reach 34 + 328 = 362, panel from
    // offset 100 for trunc(468) = 468 pixels.
    const Edges v{0, 100, 754, 560};  // upright window at the left edge
    const Edges vr{1166, 100, 1920, 560};
    const Edges top{200, 0, 660, 754};
    const Edges bottom{200, 326, 660, 1080};
    // Left side: the rail runs x 0..34 and y 100..400. The panel runs along y from y0 + 100 = 200
    // to 200 + 468 = 668, so its far end lies below y1 = 560 and outside the window. Top and
    // bottom swap the axes; bottom's rail starts at y1 - 34 = 1046 and its panel reaches up to y1
    // - 362 = 718. A side text that matches none, here "RIGHT" in capitals, is placed like right.
    const HitCase cases[] = {
        {"left: rail", "left", v, {34, 400}, false, false, false, true, true},
        {"left: past rail thickness", "left", v, {35, 400}, false, false, true, true, false},
        {"left: past rail length", "left", v, {10, 401}, false, false, true, true, false},
        {"left: panel start edge", "left", v, {362, 200}, true, false, false, true, false},
        {"left: before the panel's offset", "left", v, {300, 199}, true, false, true, true, false},
        {"left: panel far end", "left", v, {300, 668}, true, false, true, false, false},
        {"left: panel beyond reach", "left", v, {363, 300}, true, false, true, true, false},
        {"right: panel far end inside", "right", vr, {1600, 560}, true, false, false, true, false},
        {"right: panel offset start", "right", vr, {1600, 200}, true, false, false, true, false},
        {"right: before the offset", "right", vr, {1600, 199}, true, false, true, true, false},
        {"top: rail", "top", top, {500, 34}, false, false, false, true, true},
        {"top: past rail length", "top", top, {501, 10}, false, false, true, true, false},
        {"top: past rail thickness", "top", top, {300, 35}, false, false, true, true, false},
        {"top: panel", "top", top, {400, 362}, true, false, false, true, false},
        {"top: beyond reach", "top", top, {400, 363}, true, false, true, true, false},
        {"bottom: rail", "bottom", bottom, {500, 1046}, false, false, false, true, true},
        {"bottom: past rail thickness", "bottom", bottom, {500, 1045}, false, false, true, true, false},
        {"bottom: past rail length", "bottom", bottom, {501, 1070}, false, false, true, true, false},
        {"bottom: panel edge", "bottom", bottom, {400, 718}, true, false, false, true, false},
        {"bottom: beyond reach", "bottom", bottom, {400, 717}, true, false, true, true, false},
        {"other text is placed like right", "RIGHT", vr, {1900, 150}, false, false, false, true, true},
    };
    for (const auto& c : cases) {
        HitParams p = params_for(c.side, 1.0, c.panel_open, c.force);
        // The offset moves only the panel's start along the edge; the rail still starts at y0,
        // which is why y = 401 is past a 300-long rail from y0 = 100.
        p.panel_offset = 100.0;
        const HitTest h = hit_test_at(c.rect, c.cursor, p);
        EXPECT_EQ(h.ignore, c.ignore) << c.what;
        EXPECT_EQ(h.inside, c.inside) << c.what;
        EXPECT_EQ(h.over_rail, c.over_rail) << c.what;
    }
}

// hit_params_of reads AppState. With the calendar open, the cross comes out as 480 for a
// panelWidth of 320, and an open toast sets force. The stored contentSpan of 5000 is used
// unclamped, so x = 1800 still lies along the panel.
TEST(HoverHitTest, PanelUsesStoredSpanAndCalendarCross) {
    AppState s;
    s.settings.side = "top";
    s.settings.panelWidth = 320;
    s.calendar_open = true;
    s.toast_open = true;
    s.settings.contentSpan = 5000;  // not clamped to the work area here
    const HitParams p = hit_params_of(s);
    EXPECT_EQ(p.cross, 480.0);
    EXPECT_TRUE(p.force);
    const Edges top{0, 0, 1900, 754};
    // Turns the toast off and the panel on, so the panel's own area decides.
    HitParams open = p;
    open.force = false;
    open.panel_open = true;
    EXPECT_FALSE(hit_test_at(top, {1800, 500}, open).ignore);  // 34 + 488 = 522 deep, span 5008
    // One row deeper than 522 passes through.
    EXPECT_TRUE(hit_test_at(top, {1800, 523}, open).ignore);
}

// --- Log text -----------------------------------------------------------------------

TEST(HoverLog, LineAndDetailsInTheirDebugForm) {
    // poll_ignore_line takes the previous decision, the hit test, panel_open and the side. It
    // prints the previous value as Some(..) or None, then h.ignore after the arrow, then every
    // hit-test field, with the rect given as its four edges.
    HitTest h;
    h.ignore = false;
    h.rect = Edges{1372, 50, 2880, 970};
    h.cursor = {2850, 300};
    h.rail = 68;
    h.inside = true;
    h.over_rail = true;
    EXPECT_EQ(poll_ignore_line(true, h, false, "right"),
              "poll ignore Some(true) -> false (panel_open=false side=right) verbose=Some((false, (1372, 50, 2880, "
              "970), (2850, 300), 68, true, true))");
    // Negative cursor coordinates keep their sign in the text.
    h.ignore = true;
    h.cursor = {-5, -7};
    h.over_rail = false;
    EXPECT_EQ(poll_ignore_line(std::nullopt, h, true, "left"),
              "poll ignore None -> true (panel_open=true side=left) verbose=Some((true, (1372, 50, 2880, 970), (-5, "
              "-7), 68, true, false))");
    // The Some/None forms also come from these helpers on their own; a missing hit test prints as
    // None.
    EXPECT_EQ(optional_bool_debug(false), "Some(false)");
    EXPECT_EQ(hit_test_debug(std::nullopt), "None");
}

// --- Auto-hide and the hint strip ---------------------------------------------------------

TEST(HoverAutoHide, StepCountsFiveMissesAndResets) {
    struct Case {
        bool present;
        uint32_t before;
        uint32_t after;
        bool show;
    };
    // A miss (present false) adds one and keeps showing while the count is under 5: 3 -> 4 still
    // shows, 4 -> 5 hides. Presence resets the count to 0 and shows. At 0xFFFFFFFF the count stays
    // put instead of wrapping to 0.
    const Case cases[] = {
        {false, 0, 1, true}, {false, 3, 4, true}, {false, 4, 5, false}, {false, 9, 10, false},
        {true, 7, 0, true},  {true, 0, 0, true},  {false, 0xFFFFFFFFu, 0xFFFFFFFFu, false},
    };
    for (const auto& c : cases) {
        const AutoHideStep step = auto_hide_step(c.present, c.before);
        EXPECT_EQ(step.miss_count, c.after) << c.before;
        EXPECT_EQ(step.show, c.show) << c.before;
    }
    // Presence needs the cursor both over the rail and inside the window, or else an open panel
    // (the second argument); inside alone or over_rail alone does not count.
    HitTest away;
    away.inside = true;
    away.over_rail = false;
    EXPECT_FALSE(auto_hide_present(away, false));
    EXPECT_TRUE(auto_hide_present(away, true));
    away.over_rail = true;
    away.inside = false;  // over the rail's line but outside the window
    EXPECT_FALSE(auto_hide_present(away, false));
}

TEST(HoverAutoHide, HintRectanglePerSideAtScaleOneAndTwo) {
    struct Case {
        const char* side;
        double scale;
        double tab_scale;
        Edges rect;
        IntRect hint;
    };
    const Edges big{1372, 50, 2880, 970};
    // The strip reaches t past the edge and 2t inward. On the right, x = x1 - 2t = 2880 - 16 =
    // 2864 and width 3t = 24; on the left, x = x0 - t = 1364. Along the edge it starts t early (y0
    // - t = 42) and runs bar + 2t = 44 + 16 = 60. Top and bottom swap the axes, and an unknown
    // side such as "sideways" is placed like right.
    const Case cases[] = {
        // t = 8, bar 44.
        {"right", 2.0, 1.0, big, {2864, 42, 24, 60}},
        {"left", 2.0, 1.0, big, {1364, 42, 24, 60}},
        {"top", 2.0, 1.0, big, {1364, 42, 60, 24}},
        {"bottom", 2.0, 1.0, big, {1364, 954, 60, 24}},
        {"sideways", 2.0, 1.0, big, {2864, 42, 24, 60}},
        // t = 4, bar round(27.5) = 28.
        {"right", 1.0, 1.25, {1166, 0, 1920, 460}, {1912, -4, 12, 36}},
        {"left", 1.0, 1.25, {0, 100, 754, 560}, {-4, 96, 12, 36}},
        {"top", 1.0, 1.25, {200, 0, 660, 754}, {196, -4, 36, 12}},
        {"bottom", 1.0, 1.25, {200, 326, 660, 1080}, {196, 1072, 36, 12}},
        // An edge shorter than the bar: the bar covers the whole edge.
        {"right", 1.0, 1.0, {100, 100, 200, 110}, {192, 96, 12, 18}},
        // Sizes never fall below 1.
        {"top", 0.0, 1.0, {0, 0, 0, 0}, {0, 0, 1, 1}},
    };
    // In the short-edge row the edge is 110 - 100 = 10 long, so the strip is 10 + 2 x 4 = 18 high
    // from 100 - 4 = 96 instead of 28 + 8. At scale 0, t is 0 and both sizes are raised to 1.
    for (const auto& c : cases) {
        EXPECT_EQ(hint_strip_rect(c.side, c.scale, c.tab_scale, c.rect), c.hint) << c.side << " at " << c.scale;
    }
}

// --- The poll on a fake shell -------------------------------------------------------------

size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    // rfind from position 0 can match only at the start, so this counts lines that begin with
    // prefix.
    size_t n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

// --- Drawn region ---------------------------------------------------------------------

TEST(DrawnRegion, RailAndOpenPanelOnEachSideCutToTheWindow) {
    // Scale 1: rail 34 thick and 300 long; panel reach 34 + 328 = 362 and
    // length 468 from offset 40.
    struct Case {
        const char* side;
        int32_t w, h;
        bool panel;
        std::vector<IntRect> region;
    };
    // Rectangles are in window-local coordinates, rail first, then panel. On the right the rail
    // sits at w - 34 = 720 and the panel at w - 362 = 392, starting 40 along the edge; on the
    // bottom the same sizes are measured from h. Both are cut to the window: with h = 200 the rail
    // keeps 200 of its 300 and the panel 200 - 40 = 160 of its 468.
    const Case cases[] = {
        {"right", 754, 600, false, {{720, 0, 34, 300}}},
        {"right", 754, 600, true, {{720, 0, 34, 300}, {392, 40, 362, 468}}},
        {"left", 754, 600, true, {{0, 0, 34, 300}, {0, 40, 362, 468}}},
        {"top", 600, 754, true, {{0, 0, 300, 34}, {40, 0, 468, 362}}},
        {"bottom", 600, 754, true, {{0, 720, 300, 34}, {40, 392, 468, 362}}},
        {"middle", 754, 600, false, {{720, 0, 34, 300}}},  // placed like "right"
        // A window shorter than rail and panel cuts both.
        {"right", 754, 200, true, {{720, 0, 34, 200}, {392, 40, 362, 160}}},
    };
    for (const auto& c : cases) {
        // The panel flag goes both into the params and into drawn_region's own argument.
        HitParams p = params_for(c.side, 1.0, c.panel, false);
        p.panel_offset = 40.0;
        EXPECT_EQ(drawn_region(p, c.w, c.h, c.panel), c.region) << c.side << " " << c.h;
    }
    // At display scale 2 every extent doubles.
    HitParams p = params_for("right", 2.0, true, false);
    // Scale 2: the 68-thick rail sits at 1508 - 68 = 1440 and is 600 long; the panel reaches 724,
    // so it sits at 784 and is 2 x 468 = 936 long from offset 0.
    EXPECT_EQ(drawn_region(p, 1508, 1200, true), (std::vector<IntRect>{{1440, 0, 68, 600}, {784, 0, 724, 936}}));
}

// "main" docked on the right of a 1920 x 1080 screen (rail x >= 1886, y <= 300)
// with "hint" built hidden.
struct HoverFixture : ::testing::Test {
    // Each test gets its own fake app, and now is fixed once and reused by every round.
    TestApp t;
    Clock::time_point now = Clock::now();

    void SetUp() override {
        // IntRect is x, y, width, height, so the window's edges are 1166, 0, 1920, 460 and its
        // rail starts at 1920 - 34 = 1886.
        auto main = t.shell.add_window("main", IntRect{1166, 0, 754, 460});
        // The hint window starts hidden at scale 1 with an empty rect; auto-hide moves it and
        // shows it.
        t.shell.add_window("hint", IntRect{}, 1.0, false);
        // The poll finds the main window through this id; id 0 counts as no main window, as the
        // "no main yet" case shows.
        const uint64_t id = register_window_handle(t.app, main);
        with_state(t.app, [&](AppState& s) { s.main_window_id = id; });
    }
    // This form counts toward auto-hide the way the timed 30 ms steps do, as the auto-hide tests
    // show.
    void round() { hover_poll_round(t.app, now); }
    void cursor(int32_t x, int32_t y) { t.shell.set_cursor(IntPoint{x, y}); }
    bool main_visible() { return t.shell.window("main")->visible; }
    bool hint_visible() { return t.shell.window("hint")->visible; }
};

// Two rounds on the rail give one decision, and moving into transparent space changes it once.
// Only changes are logged and sent to the shell: four rounds produce two log lines and two
// set_ignore_cursor_events calls. The first line shows None as the previous value because no
// decision existed yet.
TEST_F(HoverFixture, FirstDecisionIsLoggedAndAppliedThenOnlyChanges) {
    cursor(1900, 100);
    round();
    round();
    EXPECT_FALSE(t.shell.window("main")->ignore_cursor);
    EXPECT_EQ(with_state(t.app, [](AppState& s) { return s.click_through; }), std::optional<bool>(false));
    cursor(1500, 100);
    round();
    EXPECT_TRUE(t.shell.window("main")->ignore_cursor);
    round();

    const auto lines = log_messages(t.app);
    ASSERT_EQ(count_prefix(lines, "poll ignore "), 2u);
    EXPECT_EQ(lines[0],
              "poll ignore None -> false (panel_open=false side=right) verbose=Some((false, (1166, 0, 1920, 460), "
              "(1900, 100), 34, true, true))");
    EXPECT_EQ(lines[1].rfind("poll ignore Some(false) -> true ", 0), 0u) << lines[1];
    size_t shape_calls = 0;
    for (const auto& c : t.shell.calls()) shape_calls += c.rfind("set_ignore_cursor_events main", 0) == 0;
    EXPECT_EQ(shape_calls, 2u);
}

TEST_F(HoverFixture, NoDecisionDuringGesturesHeldButtonOrPanelGuard) {
    cursor(1900, 100);
    struct Case {
        const char* what;
        void (*set)(AppState&, Clock::time_point);
    };
    // set is a plain function pointer, so these lambdas cannot capture; now is passed in for the
    // guard case instead.
    const Case cases[] = {
        {"rail drag", [](AppState& s, Clock::time_point) { s.window_dragging = true; }},
        {"width resize", [](AppState& s, Clock::time_point) { s.panel_resizing = true; }},
        {"span resize", [](AppState& s, Clock::time_point) { s.span_resizing = true; }},
        {"panel guard", [](AppState& s, Clock::time_point now) {
             s.panel_toggle_guard = now + std::chrono::milliseconds(1);
         }},
        {"no main yet", [](AppState& s, Clock::time_point) { s.main_window_id = 0; }},
    };
    // Each row is applied, polled once and then undone from the saved copy, so no row leaks into
    // the next. click_through staying empty shows that no decision was made.
    for (const auto& c : cases) {
        const AppState saved = with_state(t.app, [](AppState& s) { return s; });
        with_state(t.app, [&](AppState& s) { c.set(s, now); });
        round();
        EXPECT_FALSE(with_state(t.app, [](AppState& s) { return s.click_through; }).has_value()) << c.what;
        with_state(t.app, [&](AppState& s) { s = saved; });
    }
    // A held left button blocks the decision too.
    t.shell.set_left_button(true);
    round();
    EXPECT_FALSE(with_state(t.app, [](AppState& s) { return s.click_through; }).has_value());
    t.shell.set_left_button(false);
    // A guard that has run out no longer holds.
    with_state(t.app, [&](AppState& s) { s.panel_toggle_guard = now; });
    round();
    // With the guard equal to now the round decides, and the cursor on the rail gives false.
    EXPECT_EQ(with_state(t.app, [](AppState& s) { return s.click_through; }), std::optional<bool>(false));
}

TEST_F(HoverFixture, TheDrawnRegionFollowsThePanelThroughTheGuardAndIsSentOnlyWhenItChanges) {
    auto region = [&] { return t.shell.window("main")->drawn_region; };
    auto sent = [&] { return calls_starting(t.shell, "set_drawn_region main"); };
    // In window-local terms: 754 - 34 = 720 and 754 - 362 = 392; the panel is 300 + 8 = 308 long
    // at offset 0.
    const IntRect rail{720, 0, 34, 300};
    const IntRect panel{392, 0, 362, 308};  // the default span of 300 and its margin
    cursor(1000, 700);
    round();
    with_state(t.app, [&](AppState& s) { s.panel_toggle_guard = now + std::chrono::milliseconds(550); });
    round();
    EXPECT_EQ(region(), (std::vector<IntRect>{rail}));
    // The second round, under a guard, finds the region unchanged and sends nothing, so the count
    // stays at 1.
    EXPECT_EQ(sent(), 1u);

    // Opening starts the toggle guard: no pass-through decision, but the
    // panel shows at once.
    with_state(t.app, [&](AppState& s) {
        s.panel_open = true;
        s.panel_toggle_guard = now + std::chrono::milliseconds(550);
    });
    // The guard blocks the pass-through decision but not the region update, so the panel joins the
    // region in this same round.
    round();
    EXPECT_EQ(region(), (std::vector<IntRect>{rail, panel}));
    // Closing keeps the panel's place while the fold runs (the guard), but a
    // close reported while the panel never showed does not bring it up ...
    with_state(t.app, [&](AppState& s) { s.panel_open = false; });
    round();
    EXPECT_EQ(region(), (std::vector<IntRect>{rail, panel}));
    // ... and during a rail drag too the region is kept up to date.
    with_state(t.app, [&](AppState& s) {
        s.panel_toggle_guard = now;
        s.window_dragging = true;
    });
    round();
    EXPECT_EQ(region(), (std::vector<IntRect>{rail}));
    // Three sends in all: rail, then rail plus panel, then rail again. The unchanged round after
    // that adds none.
    EXPECT_EQ(sent(), 3u);
    round();
    EXPECT_EQ(sent(), 3u);
}

TEST_F(HoverFixture, AutoHideHidesOnTheFifthMissAndComesBackOnTheRail) {
    with_state(t.app, [](AppState& s) { s.settings.autoHide = true; });
    cursor(1000, 700);  // away from the window
    for (int i = 1; i <= 4; ++i) {
        round();
        EXPECT_TRUE(main_visible()) << "miss " << i;
    }
    EXPECT_FALSE(hint_visible());
    // The fifth miss hides main and shows the hint strip.
    round();
    EXPECT_FALSE(main_visible());
    ASSERT_TRUE(hint_visible());
    // Right side at scale 1: x = 1920 - 8 = 1912, y = 0 - 4 = -4, width 3 x 4 = 12 and height 30,
    // i.e. a bar of 22 plus 2 x 4.
    EXPECT_EQ(t.shell.window("hint")->rect, (IntRect{1912, -4, 12, 30}));
    EXPECT_EQ(with_state(t.app, [](AppState& s) { return s.auto_hide_shown; }), std::optional<bool>(false));

    // Still away: nothing posted again.
    const size_t calls = t.shell.calls().size();
    round();
    round();
    EXPECT_EQ(t.shell.calls().size(), calls);

    // The hidden window's rail place brings it back at the next poll.
    cursor(1900, 20);
    round();
    EXPECT_TRUE(main_visible());
    EXPECT_FALSE(hint_visible());
    EXPECT_EQ(with_state(t.app, [](AppState& s) { return s.auto_hide_miss_count; }), 0u);
}

// The third argument marks a timed step, and only those add misses. The return value says whether
// another round is wanted: true while counting could still hide the window, false once it is
// hidden or the pointer is present.
TEST_F(HoverFixture, OnlyThirtyMillisecondStepsCountTowardHidingAndOnlyCountingAsksForMoreRounds) {
    // Rounds that pointer events bring in between the 30 ms steps do not count.
    with_state(t.app, [](AppState& s) { s.settings.autoHide = true; });
    cursor(1000, 700);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(hover_poll_round(t.app, now, false)) << "counting goes on";
    EXPECT_EQ(with_state(t.app, [](AppState& s) { return s.auto_hide_miss_count; }), 0u);
    // Timed steps one to four count misses and ask for more.
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(hover_poll_round(t.app, now, true)) << "miss " << i;
    EXPECT_TRUE(main_visible());
    // The fifth timed miss hides the window, and nothing is left to count.
    EXPECT_FALSE(hover_poll_round(t.app, now, true)) << "hidden: nothing left to count";
    EXPECT_FALSE(main_visible());
    // Presence counts at once, whatever the round.
    cursor(1900, 20);
    // Presence needs no timed step: it shows the window and resets the count even on an untimed
    // round.
    EXPECT_FALSE(hover_poll_round(t.app, now, false));
    EXPECT_TRUE(main_visible());
    EXPECT_EQ(with_state(t.app, [](AppState& s) { return s.auto_hide_miss_count; }), 0u);

    // Without auto-hide a resting pointer needs no further round; the guard
    // and a gesture do.
    with_state(t.app, [](AppState& s) { s.settings.autoHide = false; });
    cursor(1500, 100);
    // Auto-hide is off and there is no guard and no gesture, so there is nothing to wait for, even
    // on a timed step.
    EXPECT_FALSE(hover_poll_round(t.app, now, true));
    with_state(t.app, [&](AppState& s) { s.panel_toggle_guard = now + std::chrono::milliseconds(300); });
    EXPECT_TRUE(hover_poll_round(t.app, now, true));
    with_state(t.app, [](AppState& s) {
        s.panel_toggle_guard.reset();
        s.window_dragging = true;
    });
    EXPECT_TRUE(hover_poll_round(t.app, now, true));
}

TEST_F(HoverFixture, PresenceResetsTheCountAndAnOpenPanelCountsAsPresent) {
    with_state(t.app, [](AppState& s) { s.settings.autoHide = true; });
    cursor(1000, 700);
    for (int i = 0; i < 4; ++i) round();
    cursor(1900, 20);
    round();
    cursor(1000, 700);
    // The presence in between reset the count, so four misses after it leave 4, one short of
    // hiding.
    for (int i = 0; i < 4; ++i) round();
    EXPECT_TRUE(main_visible());
    EXPECT_EQ(with_state(t.app, [](AppState& s) { return s.auto_hide_miss_count; }), 4u);

    // A held button counts nothing.
    t.shell.set_left_button(true);
    // Rounds with a held button neither add misses nor reset the count.
    for (int i = 0; i < 10; ++i) round();
    EXPECT_TRUE(main_visible());
    EXPECT_EQ(with_state(t.app, [](AppState& s) { return s.auto_hide_miss_count; }), 4u);
    t.shell.set_left_button(false);

    with_state(t.app, [](AppState& s) { s.panel_open = true; });
    // An open panel counts as presence even with the cursor away, so the count drops to 0.
    for (int i = 0; i < 10; ++i) round();
    EXPECT_TRUE(main_visible());
    EXPECT_EQ(with_state(t.app, [](AppState& s) { return s.auto_hide_miss_count; }), 0u);

    // Auto-hide off: misses are never counted.
    with_state(t.app, [](AppState& s) {
        s.panel_open = false;
        s.settings.autoHide = false;
    });
    for (int i = 0; i < 10; ++i) round();
    EXPECT_TRUE(main_visible());
    EXPECT_EQ(with_state(t.app, [](AppState& s) { return s.auto_hide_miss_count; }), 0u);
}

// show_main_window shows main and hides the hint.
TEST_F(HoverFixture, ShowMainWindowRecordsShownOnlyUnderAutoHide) {
    t.shell.hide_window(*t.shell.find_window("main"));
    t.shell.show_window(*t.shell.find_window("hint"));
    show_main_window(t.app);
    EXPECT_TRUE(main_visible());
    EXPECT_FALSE(hint_visible());
    // Mapped again where it stood; a shown window is not moved back.
    EXPECT_EQ(calls_starting(t.shell, "set_position main 1166 0"), 1u);
    show_main_window(t.app);
    EXPECT_EQ(calls_starting(t.shell, "set_position main"), 1u);
    EXPECT_FALSE(with_state(t.app, [](AppState& s) { return s.auto_hide_shown; }).has_value());

    with_state(t.app, [](AppState& s) {
        s.settings.autoHide = true;
        s.auto_hide_shown = false;
    });
    show_main_window(t.app);
    EXPECT_EQ(with_state(t.app, [](AppState& s) { return s.auto_hide_shown; }), std::optional<bool>(true));
}

// --- Staying on top -----------------------------------------------------------------------

TEST_F(HoverFixture, PauseDropsTopAndTheKeeperLogsOnceAndStaysQuiet) {
    // After register_edge_commands the dispatcher accepts top_pause and top_resume, and top_pause
    // replies with a JSON null.
    register_edge_commands();
    auto call = testkit::make_call("top_pause");
    ASSERT_TRUE(dispatch_command(t.app, call.call));
    EXPECT_EQ(call.reply->value(), std::optional<json>(json(nullptr)));
    EXPECT_FALSE(t.shell.window("main")->always_on_top);

    // seen lives with the caller between rounds. Through it the keeper logs each top_paused value
    // it sees once, so two paused rounds give one line, and while paused it leaves the flag off.
    bool seen = false;
    always_on_top_round(t.app, seen);
    always_on_top_round(t.app, seen);
    EXPECT_FALSE(t.shell.window("main")->always_on_top);

    auto resume = testkit::make_call("top_resume");
    ASSERT_TRUE(dispatch_command(t.app, resume.call));
    EXPECT_TRUE(t.shell.window("main")->always_on_top);
    t.shell.set_always_on_top(*t.shell.find_window("main"), false);  // lost behind another window
    always_on_top_round(t.app, seen);
    // Once resumed, the keeper restores an always-on-top flag the window has lost.
    EXPECT_TRUE(t.shell.window("main")->always_on_top);

    // The dispatcher logs each command's name, and these sit between the keeper's two lines;
    // nothing else is logged.
    const auto lines = log_messages(t.app);
    const std::vector<std::string> expected = {
        "top_pause", "always-on-top thread sees top_paused=true", "top_resume",
        "always-on-top thread sees top_paused=false"};
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace pelbo
