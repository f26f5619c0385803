/*
 * Tests the docked panel's layout. plan_panel_layout is a pure function: from a LayoutInput, a
 * work area in physical pixels, the display scale, the window's current rectangle and an optional
 * reference point, it returns a LayoutPlan with logical sizes, a physical target rectangle and the
 * window calls needed. fit_settings_to_work_area resets stored sizes that cannot fit, and
 * rail_strip_rect cuts the docked edge out of a rectangle. The Docked fixture drives
 * apply_panel_layout and redock_main_window through a fake shell that records every window call
 * and event, so the tests can check the order and form of those calls.
 */
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/registry.h"
#include "fake_shell.h"
#include "panel/layout.h"

namespace pelbo {
namespace {

using testkit::TestApp;

// Fed in as content_span to show that a NaN span falls back to the minimum.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every case starts from a 460-logical-pixel content span on the given side, which the worked
// figures below rely on.
LayoutInput input(std::string side = "right") {
    LayoutInput in;
    in.side = std::move(side);
    in.content_span = 460.0;
    return in;
}

// --- The pure pass --------------------------------------------------------------

TEST(LayoutPlan, WorkedExampleOnAScaleTwoDisplay) {
    LayoutInput in = input();
    in.main_window_id = 1;
    // Physical 2880 x 1750 at scale 2 is logical 1440 x 875. The window is 34 + max(320, 720) =
    // 754 logical wide and 460 long, so 1508 x 920 physical; x is 2880 - 1508 = 1372 and y keeps
    // the window's own 50, giving logical 686, 25.
    const LayoutPlan plan = plan_panel_layout(in, WorkArea{0, 50, 2880, 1750}, 2.0, IntRect{1372, 50, 1508, 900});
    EXPECT_EQ(plan.cross, 320.0);
    EXPECT_EQ(plan.span, 460.0);
    EXPECT_EQ(plan.offset, 0.0);
    EXPECT_EQ(plan.window_cross, 754.0);
    EXPECT_EQ(plan.window_span, 460.0);
    EXPECT_EQ(plan.x, 686.0);
    EXPECT_EQ(plan.y, 25.0);
    EXPECT_EQ(plan.target, (IntRect{1372, 50, 1508, 920}));
    // Same place, 20 physical pixels too short: only the size changes.
    EXPECT_FALSE(plan.move);
    EXPECT_TRUE(plan.resize);
    // Separate is chosen even with a registry id set, because only one of the two changes is
    // needed.
    EXPECT_EQ(plan.apply, LayoutApply::Separate);
}

TEST(LayoutPlan, EachSideAtScaleOneAndTwo) {
    struct Case {
        const char* side;
        double scale;
        IntRect target;
    };
    // The same logical screen, 1920 x 1080, at both scales.
    const Case cases[] = {
        {"right", 1.0, {1166, 0, 754, 460}},   {"left", 1.0, {0, 0, 754, 460}},
        {"top", 1.0, {0, 0, 460, 754}},        {"bottom", 1.0, {0, 326, 460, 754}},
        {"right", 2.0, {2332, 0, 1508, 920}},  {"left", 2.0, {0, 0, 1508, 920}},
        {"top", 2.0, {0, 0, 920, 1508}},       {"bottom", 2.0, {0, 652, 920, 1508}},
        // Not one of the four words: placed at the right edge like "right".
        {"RIGHT", 1.0, {1166, 0, 754, 460}},
    };
    for (const auto& c : cases) {
        // Physical size is the logical 1920 x 1080 times the scale. With no reference and an empty
        // current rect the window docks at y 0 (x 0 on top and bottom): right gives 1920 - 754 =
        // 1166, bottom 1080 - 754 = 326, and scale 2 doubles every figure.
        const uint32_t w = static_cast<uint32_t>(1920 * c.scale);
        const uint32_t h = static_cast<uint32_t>(1080 * c.scale);
        const LayoutPlan plan = plan_panel_layout(input(c.side), WorkArea{0, 0, w, h}, c.scale, IntRect{});
        EXPECT_EQ(plan.target, c.target) << c.side << " x" << c.scale;
    }
}

TEST(LayoutPlan, ReferenceIsPulledBackInsideTheWorkArea) {
    struct Case {
        const char* side;
        IntPoint reference;
        IntPoint at;
    };
    // Work area (100, 25, 1820, 1055): a strut on the left and a menu bar on top.
    const Case cases[] = {
        {"right", {0, -500}, {1166, 25}},  {"right", {0, 300}, {1166, 300}},
        {"right", {0, 5000}, {1166, 620}},  // 25 + 1055 - 460
        {"left", {9999, 5000}, {100, 620}}, {"top", {-40, 9999}, {100, 25}},
        {"top", {5000, 0}, {1460, 25}},     // 100 + 1820 - 460
        {"bottom", {700, 0}, {700, 326}},
    };
    // Right and left clamp y into 25 .. 25 + 1055 - 460; top and bottom clamp x into 100 .. 100 +
    // 1820 - 460, and bottom sits at 25 + 1055 - 754 = 326.
    for (const auto& c : cases) {
        const LayoutPlan plan =
            plan_panel_layout(input(c.side), WorkArea{100, 25, 1820, 1055}, 1.0, IntRect{}, c.reference);
        EXPECT_EQ((IntPoint{plan.target.x, plan.target.y}), c.at) << c.side << " " << c.reference.x << ","
                                                                   << c.reference.y;
    }
    // Without a reference the window's own position is the reference.
    const LayoutPlan here =
        plan_panel_layout(input("right"), WorkArea{100, 25, 1820, 1055}, 1.0, IntRect{1166, 333, 754, 460});
    EXPECT_EQ(here.target.y, 333);
    // The current rect already equals the target, so no window call is planned.
    EXPECT_EQ(here.apply, LayoutApply::None);
}

TEST(LayoutPlan, TwoPhysicalPixelsOffIsOffOneIsNot) {
    // Target (1166, 0, 754, 460).
    struct Case {
        IntRect current;
        bool move, resize;
        LayoutApply apply;
    };
    // A difference of one physical pixel in x, y, w or h is ignored and two counts; Bounds is
    // chosen only when both position and size are off.
    const Case cases[] = {
        {{1167, 1, 755, 459}, false, false, LayoutApply::None},
        {{1165, -1, 753, 461}, false, false, LayoutApply::None},
        {{1168, 0, 754, 460}, true, false, LayoutApply::Separate},
        {{1166, -2, 754, 460}, true, false, LayoutApply::Separate},
        {{1166, 0, 754, 462}, false, true, LayoutApply::Separate},
        {{1166, 0, 752, 460}, false, true, LayoutApply::Separate},
        {{1164, 0, 752, 460}, true, true, LayoutApply::Bounds},
        {{-2147483647 - 1, 0, 0, 0}, true, true, LayoutApply::Bounds},  // far away, no overflow
    };
    LayoutInput in = input();
    in.main_window_id = 7;
    for (const auto& c : cases) {
        const LayoutPlan plan = plan_panel_layout(in, WorkArea{0, 0, 1920, 1080}, 1.0, c.current);
        EXPECT_EQ(plan.move, c.move) << c.current.x << "," << c.current.y;
        EXPECT_EQ(plan.resize, c.resize) << c.current.w << "x" << c.current.h;
        EXPECT_EQ(plan.apply, c.apply);
    }
    // Without a registry id both changes go through the separate calls.
    in.main_window_id = 0;
    EXPECT_EQ(plan_panel_layout(in, WorkArea{0, 0, 1920, 1080}, 1.0, IntRect{}).apply, LayoutApply::Separate);
}

TEST(LayoutPlan, SpanOffsetAndCrossAreClampedOnlyInWhatIsAnnounced) {
    struct Case {
        const char* what;
        LayoutInput in;
        double cross, span, offset, window_span;
    };
    // Applies one lambda's changes to the default input(), so each case differs from the base in
    // just those fields.
    auto with = [](auto change) {
        LayoutInput in = input();
        change(in);
        return in;
    };
    // Work area 1920 x 1080 at scale 1: maxSpan = round(0.98 x 1080) = 1058.
    const Case cases[] = {
        {"span past 98 %", with([](LayoutInput& i) { i.content_span = 5000; }), 320, 1058, 0, 1058},
        {"offset cut to the room left",
         with([](LayoutInput& i) { i.content_span = 900, i.panel_offset = 400; }), 320, 900, 158, 1058},
        {"offset with a full span", with([](LayoutInput& i) { i.content_span = 5000, i.panel_offset = 50; }), 320,
         1058, 0, 1058},
        {"NaN span", with([](LayoutInput& i) { i.content_span = kNaN; }), 320, 300, 0, 300},
        {"short span", with([](LayoutInput& i) { i.content_span = 120; }), 320, 300, 0, 300},
        {"negative offset", with([](LayoutInput& i) { i.panel_offset = -20; }), 320, 460, 0, 460},
        {"offset adds to the window", with([](LayoutInput& i) { i.panel_offset = 100; }), 320, 460, 100, 560},
        {"rail longer than the panel", with([](LayoutInput& i) { i.rail_extent = 700; }), 320, 460, 0, 700},
        {"rail longer than the screen", with([](LayoutInput& i) { i.rail_extent = 4000; }), 320, 460, 0, 1058},
        {"calendar on the right", with([](LayoutInput& i) { i.calendar_open = true; }), 320, 460, 0, 460},
        {"calendar on top",
         with([](LayoutInput& i) { i.side = "top", i.calendar_open = true; }), 480, 460, 0, 460},
        {"calendar, wide panel on top",
         with([](LayoutInput& i) { i.side = "bottom", i.calendar_open = true, i.panel_width = 600; }), 600, 460, 0,
         460},
        {"calendar, side in capitals",
         with([](LayoutInput& i) { i.side = "RIGHT", i.calendar_open = true; }), 480, 460, 0, 460},
    };
    // Spans that are NaN or below 300 become 300. Offsets are raised to 0 and cut to the room left
    // beside the span (1058 - 900 = 158). window_span is span plus offset, raised to rail_extent
    // but never past 1058. A calendar on top or bottom lifts the cross to at least 480, and
    // "RIGHT", not being "right" or "left", counts as top or bottom for this rule.
    for (const auto& c : cases) {
        const LayoutPlan plan = plan_panel_layout(c.in, WorkArea{0, 0, 1920, 1080}, 1.0, IntRect{});
        EXPECT_EQ(plan.cross, c.cross) << c.what;
        EXPECT_EQ(plan.span, c.span) << c.what;
        EXPECT_EQ(plan.offset, c.offset) << c.what;
        EXPECT_EQ(plan.window_span, c.window_span) << c.what;
        // The window always leaves room for the widest panel.
        EXPECT_EQ(plan.window_cross, 34.0 + std::max(c.cross, 720.0)) << c.what;
    }
    // A side in capitals measures its span across the width (1882), though it
    // is placed upright at the right edge.
    LayoutInput odd = input("RIGHT");
    // A span of 5000 forces the clamp, so plan.span shows which dimension the limit was taken
    // from: 0.98 x 1920 = 1881.6, rounded.
    odd.content_span = 5000;
    const LayoutPlan plan = plan_panel_layout(odd, WorkArea{0, 0, 1920, 1080}, 1.0, IntRect{});
    EXPECT_EQ(plan.span, 1882.0);
    EXPECT_EQ(plan.target.w, 754);
}

TEST(LayoutPlan, RailScaleWidensTheWindow) {
    LayoutInput in = input();
    in.tab_scale = 1.55;  // round(52.7) = 53
    // The rail is round(34 x 1.55) = 53, so the window is 53 + 720 = 773 wide and docks at 1920 -
    // 773.
    const LayoutPlan plan = plan_panel_layout(in, WorkArea{0, 0, 1920, 1080}, 1.0, IntRect{});
    EXPECT_EQ(plan.rail, 53.0);
    EXPECT_EQ(plan.target, (IntRect{1920 - 773, 0, 773, 460}));
}

TEST(RailStrip, CoversTheDockedEdgeAtLeastOnePixelThick) {
    // WindowRect holds left, top, right and bottom edges, so this rectangle is 754 x 460.
    const WindowRect r{100, 200, 854, 660};
    struct Case {
        const char* side;
        int32_t b;
        WindowRect strip;
    };
    const Case cases[] = {
        {"right", 34, {820, 200, 854, 660}}, {"left", 34, {100, 200, 134, 660}},
        {"top", 34, {100, 200, 854, 234}},   {"bottom", 34, {100, 626, 854, 660}},
        {"other", 34, {820, 200, 854, 660}}, {"right", 0, {853, 200, 854, 660}},
        {"top", -5, {100, 200, 854, 201}},   {"left", 5000, {100, 200, 854, 660}},
    };
    // The strip is b thick along the edge named by side, and unknown words act as right. b is
    // raised to at least 1 (0 and -5 give one pixel) and cut to the rectangle's size (5000 gives
    // the whole rectangle).
    for (const auto& c : cases) EXPECT_EQ(rail_strip_rect(r, c.side, c.b), c.strip) << c.side << " " << c.b;
}

// --- Stored sizes against the work area -----------------------------------------

TEST(FitSettings, SizesTheDockedWindowCannotShowLoadAsDefaults) {
    struct Case {
        const char* what;
        std::function<void(Settings&)> stored;
        double scale;
        std::vector<std::string> reset;
    };
    // The expected list names exactly the fields put back to defaults. The rail needs 34 x
    // tabScale + 720 across the docked direction: on top, 34 x 7 + 720 = 958 fits in 1080 but 34 x
    // 12 + 720 = 1128 does not; at display scale 2 the screen is 960 logical wide, and 34 x 8 +
    // 720 = 992 overflows it.
    const Case cases[] = {
        {"defaults", [](Settings&) {}, 1.0, {}},
        {"a scale a person could pick", [](Settings& s) { s.tabScale = 7; }, 1.0, {}},
        // 34 x 35.3 + 720 = 1920: exactly as wide as the screen still fits.
        {"the widest rail that fits", [](Settings& s) { s.tabScale = 1200.0 / 34.0; }, 1.0, {}},
        {"a rail one pixel too thick", [](Settings& s) { s.tabScale = 1201.0 / 34.0; }, 1.0, {"tabScale"}},
        {"tabScale 1e300", [](Settings& s) { s.tabScale = 1e300; }, 1.0, {"tabScale"}},
        {"scale 7 lies flat on top", [](Settings& s) { s.side = "top"; s.tabScale = 7; }, 1.0, {}},
        {"scale 12 cannot lie flat", [](Settings& s) { s.side = "bottom"; s.tabScale = 12; }, 1.0, {"tabScale"}},
        {"at display scale 2 the screen is half as wide", [](Settings& s) { s.tabScale = 8; }, 2.0, {"tabScale"}},
        {"scale 8 on the same screen at display scale 1", [](Settings& s) { s.tabScale = 8; }, 1.0, {}},
        {"panelWidth 1e308", [](Settings& s) { s.panelWidth = 1e308; }, 1.0, {"panelWidth"}},
        {"a wide panel that fits", [](Settings& s) { s.panelWidth = 1886; }, 1.0, {}},
        {"both absurd", [](Settings& s) { s.tabScale = 1e300; s.panelWidth = 1e308; }, 1.0,
         {"tabScale", "panelWidth"}},
        {"a span as long as the screen", [](Settings& s) { s.contentSpan = 1080; }, 1.0, {}},
        {"a span longer than the screen", [](Settings& s) { s.contentSpan = 1e308; }, 1.0, {"contentSpan"}},
        {"a span lying flat", [](Settings& s) { s.side = "top"; s.contentSpan = 1900; }, 1.0, {}},
        {"a remembered span too long",
         [](Settings& s) { s.viewSpans = {{"memo:a", 700}, {"search", 5000}}; }, 1.0, {"viewSpans"}},
        {"an editor font larger than the panel", [](Settings& s) { s.editorSize = 1e300; }, 1.0, {"editorSize"}},
        {"a large editor font", [](Settings& s) { s.editorSize = 96; }, 1.0, {}},
        {"a calendar wider than the screen", [](Settings& s) { s.calWidth = 4000; }, 1.0, {"calWidth"}},
        {"a calendar taller than the screen", [](Settings& s) { s.calHeight = 1081; }, 1.0, {"calHeight"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Settings s;
        c.stored(s);
        Settings expected = s;
        // The returned names are compared as a vector, so their order matters, as the "both
        // absurd" case shows.
        const std::vector<std::string> reset = fit_settings_to_work_area(s, WorkArea{0, 0, 1920, 1080}, c.scale);
        EXPECT_EQ(reset, c.reset);
        const Settings defaults;
        for (const auto& name : c.reset) {
            if (name == "tabScale") expected.tabScale = defaults.tabScale;
            if (name == "panelWidth") expected.panelWidth = defaults.panelWidth;
            if (name == "contentSpan") expected.contentSpan = defaults.contentSpan;
            // Only the over-long "search" entry is dropped; the fitting "memo:a" span stays.
            if (name == "viewSpans") expected.viewSpans.erase("search");
            if (name == "editorSize") expected.editorSize = defaults.editorSize;
            if (name == "calWidth") expected.calWidth = defaults.calWidth;
            if (name == "calHeight") expected.calHeight = defaults.calHeight;
        }
        // Comparing the JSON form of the whole record also proves that no other field was touched.
        EXPECT_EQ(settings_json_value(s), settings_json_value(expected));
    }
}

// --- Applying it through the shell -------------------------------------------

struct Docked : ::testing::Test {
    // Holds the app state and the fake shell that records window calls and events.
    TestApp t;
    WindowHandle main;

    // Registering the handle stores its registry id in state; that id is what permits the combined
    // set_bounds call.
    void open_main(IntRect rect, double scale = 1.0, bool registered = true) {
        main = t.shell.add_window("main", rect, scale);
        if (registered) t.app.state.main_window_id = register_window_handle(t.app, main);
        t.app.state.settings.contentSpan = 460;
    }
    // Keeps only the window-changing calls, those beginning with "set_", out of everything the
    // shell recorded.
    std::vector<std::string> window_calls() const {
        std::vector<std::string> out;
        for (const auto& c : t.shell.calls())
            if (c.rfind("set_", 0) == 0) out.push_back(c);
        return out;
    }
    // Pairs each recorded event's name with its JSON payload so a whole sequence can be compared
    // at once.
    std::vector<std::pair<std::string, json>> events() const {
        std::vector<std::pair<std::string, json>> out;
        for (const auto& e : t.shell.events()) out.emplace_back(e.name, e.payload);
        return out;
    }
};

TEST_F(Docked, WorkedExampleSendsTheEventsAndSetsOnlyTheSize) {
    open_main(IntRect{1372, 50, 1508, 900}, 2.0);
    t.app.state.settings.contentSpan = 460;
    apply_panel_layout(t.app, main, t.app.state, WorkArea{0, 50, 2880, 1750});
    using P = std::pair<std::string, json>;
    // The events carry the plan's logical cross, span and offset, in this order.
    EXPECT_EQ(events(), (std::vector<P>{{"ui:panelCross", 320.0}, {"ui:panelSpan", 460.0}, {"ui:panelTop", 0.0}}));
    // The window already sits at 1372, 50 and is 1508 wide, so only its height changes, from 900
    // to 920.
    EXPECT_EQ(window_calls(), (std::vector<std::string>{"set_size main 1508 920"}));
    EXPECT_EQ(t.shell.window("main")->rect, (IntRect{1372, 50, 1508, 920}));

    // A second pass at the same place announces again and touches nothing.
    t.shell.clear_events();
    apply_panel_layout(t.app, main, t.app.state, WorkArea{0, 50, 2880, 1750});
    // Only events were cleared: one call still on record means the second pass made none, while
    // three new events show the announcement repeats.
    EXPECT_EQ(events().size(), 3u);
    EXPECT_EQ(window_calls().size(), 1u);
}

TEST_F(Docked, MoveAndResizeGoAsOneCallOnlyWithARegistryId) {
    open_main(IntRect{0, 0, 100, 100});
    apply_panel_layout(t.app, main, t.app.state, WorkArea{0, 0, 1920, 1080});
    // From 100 x 100 at the origin both position and size differ, and with a registered id they go
    // out as one set_bounds call.
    EXPECT_EQ(window_calls(), (std::vector<std::string>{"set_bounds main 1166 0 754 460"}));
}

TEST(DockedUnregistered, SeparateCallsSizeFirstThenPosition) {
    TestApp t;
    WindowHandle main = t.shell.add_window("main", IntRect{0, 0, 100, 100}, 2.0);
    t.app.state.settings.contentSpan = 460;
    apply_panel_layout(t.app, main, t.app.state, WorkArea{0, 0, 3840, 2160});
    std::vector<std::string> calls;
    for (const auto& c : t.shell.calls()) calls.push_back(c);
    // Without a registry id the size is set before the position; at scale 2 the x is 3840 - 1508 =
    // 2332.
    EXPECT_EQ(calls, (std::vector<std::string>{"set_size main 1508 920", "set_position main 2332 0"}));
}

TEST_F(Docked, FailedQueriesReadAsScaleOneAndZeros) {
    open_main(IntRect{1166, 0, 754, 460}, 2.0);
    // From here every shell query reports failure, and the layout pass still has to place the
    // window.
    t.shell.set_queries_answer(false);
    apply_panel_layout(t.app, main, t.app.state, WorkArea{0, 0, 1920, 1080});
    // Scale 1 and a window at (0, 0, 0, 0): both differ, one combined call.
    EXPECT_EQ(window_calls(), (std::vector<std::string>{"set_bounds main 1166 0 754 460"}));
}

TEST_F(Docked, RedockUsesTheMonitorUnderTheRailNotUnderTheWindow) {
    // A: 0..1919, B: 1920..4479. The window's middle lies on A, its right
    // edge (the rail on side "right") on B.
    t.shell.set_monitors({MonitorInfo{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0},
                          MonitorInfo{{1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}, 1.0}});
    open_main(IntRect{1500, 100, 754, 460});
    redock_main_window(t.app, main, t.app.state);
    // The rail on the right edge, at x 2254, lies on B, so the window docks at B's right edge:
    // 1920 + 2560 - 754 = 3726.
    EXPECT_EQ(t.shell.window("main")->rect, (IntRect{1920 + 2560 - 754, 100, 754, 460}));

    // On side "left" the same window's rail lies on A.
    t.app.state.settings.side = "left";
    // A window is added under the same name, looked up by name and registered again, so the second
    // redock acts on that handle.
    t.shell.add_window("main", IntRect{1500, 100, 754, 460});
    main = *t.shell.find_window("main");
    t.app.state.main_window_id = register_window_handle(t.app, main);
    redock_main_window(t.app, main, t.app.state);
    EXPECT_EQ(t.shell.window("main")->rect, (IntRect{0, 100, 754, 460}));
}

TEST_F(Docked, RedockFromWhereTheWindowWasJustPlacedNotFromAStaleRead) {
    // The window manager has not applied the move to y 600 yet: the window
    // still reads (0, 0).
    open_main(IntRect{0, 0, 754, 300});
    // The point passed in is where the window was just placed, and redock plans from it rather
    // than from the stale (0, 0).
    redock_main_window(t.app, main, t.app.state, IntPoint{1166, 600});
    // y 600 is kept, and the height grows from 300 to 460.
    EXPECT_EQ(t.shell.window("main")->rect, (IntRect{1166, 600, 754, 460}));

    // Without the placed point the same read docks it at the top.
    t.shell.add_window("main", IntRect{0, 0, 754, 300});
    main = *t.shell.find_window("main");
    t.app.state.main_window_id = register_window_handle(t.app, main);
    redock_main_window(t.app, main, t.app.state);
    EXPECT_EQ(t.shell.window("main")->rect, (IntRect{1166, 0, 754, 460}));
}

TEST_F(Docked, RedockWithoutMonitorsUsesTheFallbackWorkArea) {
    open_main(IntRect{0, 0, 10, 10});
    redock_main_window(t.app, main, t.app.state);
    // With no monitors known, the fallback area's right edge is at x 1920, and the window docks
    // against it.
    EXPECT_EQ(t.shell.window("main")->rect, (IntRect{1920 - 754, 0, 754, 460}));
}

TEST_F(Docked, WindowRoutinesReachOnlyRegisteredWindows) {
    open_main(IntRect{0, 0, 10, 10});
    const uint64_t id = t.app.state.main_window_id;
    // Width 0 and height -3 reach the shell as 1 x 1; the calls with an id the registry does not
    // hold, or with id 0, produce nothing.
    set_window_bounds(id, 5, 6, 0, -3);
    move_window_to(id, 40, 50);
    set_window_bounds(id + 100, 1, 1, 1, 1);
    move_window_to(0, 1, 1);
    EXPECT_EQ(window_calls(), (std::vector<std::string>{"set_bounds main 5 6 1 1", "set_position main 40 50"}));
}

TEST(EmitNumber, RefusedNamesSendNothingAndNonFiniteIsNull) {
    TestApp t;
    // Names made of ASCII letters, digits, '-', '/', '_' and ':' are sent; a space, a dot, Hangul,
    // '!' or an empty name makes the call return false and send no event.
    EXPECT_TRUE(emit_number(t.shell, "ui:panelTop", 12.5));
    EXPECT_TRUE(emit_number(t.shell, "ui:scale", kNaN));
    EXPECT_TRUE(emit_number(t.shell, "a-b/c_d:9", std::numeric_limits<double>::infinity()));
    for (const char* bad : {"", "ui panel", "ui.panel", "ui:패널", "ui:top!"}) EXPECT_FALSE(emit_number(t.shell, bad, 1));
    const auto sent = t.shell.events();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].payload.dump(), "12.5");
    // NaN and infinity have no JSON number form, so both go out as null.
    EXPECT_TRUE(sent[1].payload.is_null());
    EXPECT_TRUE(sent[2].payload.is_null());
    // 300 goes out in the float form.
    emit_number(t.shell, "ui:panelSpan", 300);
    // The payload keeps its float type, so it dumps as "300.0" and not "300".
    EXPECT_EQ(t.shell.events().back().payload.dump(), "300.0");
}

}  // namespace
}  // namespace pelbo
