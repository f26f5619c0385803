/*
 * Unit tests for the panel resize rules and gestures. Tables of numbers check the pure helpers:
 * side deltas, the divisor, width and span clamps, and the room a span window may take. A fixture
 * on the faked shell then drives the cross (width) and span (length) gestures. A gesture is begun
 * either by the real start commands, which launch a polling thread, or by the crossing and
 * spanning helpers, which set the same AppState fields and read the current generation so the test
 * can call the poll functions itself. Polls after an end must change nothing, and ends store sizes
 * per view and save the settings file.
 */
#include <chrono>
#include <initializer_list>
#include <limits>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/json_files.h"
#include "core/registry.h"
#include "core/router.h"
#include "fake_shell.h"
#include "panel/panel_resize.h"

namespace pelbo {
namespace {

using testkit::TestApp;
using testkit::log_messages;

// Shows that a NaN scale or stored size falls back to a default instead of spreading through the
// arithmetic.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PanelResizeRules, DeltasDivisorsAndLimits) {
    // Cursors are read against this point. For right the delta is start.x − cursor.x, so {900,
    // 500} gives 100 and {1100, 400} gives −100 with y ignored. Left flips the sign, top takes
    // cursor.y − 500 and bottom takes 500 − cursor.y.
    const IntPoint start{1000, 500};
    struct Case {
        const char* side;
        IntPoint cursor;
        double d;
    };
    const Case cases[] = {
        {"right", {900, 500}, 100},  {"right", {1100, 400}, -100}, {"left", {1100, 0}, 100},
        {"top", {0, 560}, 60},       {"bottom", {0, 440}, 60},     {"diagonal", {900, 500}, 100},
    };
    // The side text "diagonal" yields 100 here, the same value right gives for this cursor.
    for (const auto& c : cases) EXPECT_EQ(cross_delta(c.side, start, c.cursor), c.d) << c.side;
    // span_delta takes y when its flag is true (560 − 500 = 60) and x otherwise (1030 − 1000 =
    // 30).
    EXPECT_EQ(span_delta(true, start, {0, 560}), 60);
    EXPECT_EQ(span_delta(false, start, {1030, 0}), 30);

    // Only a positive, finite scale becomes the divisor. Zero, NaN and negatives all give 1, so no
    // division by zero and no NaN can reach a width.
    EXPECT_EQ(resize_divisor(2.0), 2.0);
    EXPECT_EQ(resize_divisor(0.0), 1.0);
    EXPECT_EQ(resize_divisor(kNaN), 1.0);
    EXPECT_EQ(resize_divisor(-1.5), 1.0);

    // Width is start + delta / divisor, clamped to [300, 720]. So 320 + 100/2 = 370, 320 + 900/2 =
    // 770 clamps to 720, and 320 − 900 = −580 clamps to 300.
    EXPECT_EQ(cross_width_for(320, 100, 2.0), 370);
    EXPECT_EQ(cross_width_for(320, 900, 2.0), 720);
    EXPECT_EQ(cross_width_for(320, -900, 1.0), 300);
    // A stored starting width goes through the same limits: 1000 becomes 720, and NaN becomes the
    // floor of 300.
    EXPECT_EQ(cross_start_width(1000), 720);
    EXPECT_EQ(cross_start_width(kNaN), 300);
    EXPECT_EQ(span_for(300, 60, 1.5), 340);  // left-docked at 1.5: 60 physical is +40
    // Span is start + delta / divisor with only a floor of 300, so 300 − 500 = −200 is lifted to
    // 300.
    EXPECT_EQ(span_for(300, -500, 1.0), 300);
    EXPECT_EQ(span_for(300, 4700, 1.0), 5000);  // no upper limit
    EXPECT_EQ(span_start(kNaN), 300);
    // A start span below the floor is lifted to 300, as NaN is.
    EXPECT_EQ(span_start(250), 300);
}

TEST(PanelResizeRules, TheSpanRoomReachesAsFarAsTheWorkAreaAllowsWithoutMoving) {
    const IntRect screen{0, 0, 1920, 1080};
    const IntRect below_a_bar{0, 30, 1920, 1050};
    struct Case {
        const char* what;
        const char* side;
        IntRect work;
        IntRect asked;
        IntRect room;
    };
    const Case cases[] = {
        {"from the top: 0.98 of the height", "right", screen, {412, 0, 1508, 920}, {412, 0, 1508, 1058}},
        {"lower down: to the work area's end", "right", screen, {412, 300, 1508, 600}, {412, 300, 1508, 780}},
        {"a work area that starts lower", "left", below_a_bar, {0, 30, 1508, 600}, {0, 30, 1508, 1029}},
        {"pulled back to end at the work area's end", "left", screen, {0, 200, 1508, 880}, {0, 200, 1508, 880}},
        {"never shorter than asked", "right", screen, {412, 0, 1508, 1070}, {412, 0, 1508, 1070}},
        {"flat along the top", "top", screen, {300, 0, 800, 1508}, {300, 0, 1620, 1508}},
        {"flat along the bottom", "bottom", screen, {0, 0, 800, 1508}, {0, 0, 1881, 1508}},
        {"another side text keeps the window asked", "diagonal", screen, {412, 0, 1508, 920}, {412, 0, 1508, 920}},
    };
    // For right and left docks the height grows to min(trunc(0.98 × work height), work bottom −
    // top), never below the asked height. At top 0 that is min(1058, 1080) = 1058, at top 300 it
    // is min(1058, 780) = 780, under the bar min(1029, 1050) = 1029, and an asked 1070 stays 1070.
    // Top and bottom docks grow the width instead: from x 300 min(1881, 1620) = 1620, from x 0 it
    // is 1881. Other side text returns the asked rectangle.
    for (const auto& c : cases) EXPECT_EQ(span_room(c.asked, c.side, c.work), c.room) << c.what;
}

// Checks the resize-thread count every 10 ms, up to 300 times (about three seconds), because
// threads start and stop on their own. Returns false if the count never matched.
bool wait_for_threads(int n) {
    for (int i = 0; i < 300; ++i) {
        if (resize_threads_running() == n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// "main" docked on the right of one 1920 x 1080 screen, at scale 2.
struct ResizeFixture : ::testing::Test {
    TestApp t;

    void SetUp() override {
        // One monitor whose bounds and work area are the same full screen, at scale 2, so physical
        // cursor deltas halve into panel units.
        t.shell.set_monitors({MonitorInfo{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 2.0}});
        // Physical rectangle with its right edge at 1920, flush with the screen, and its top-left
        // at {412, 0}.
        auto main = t.shell.add_window("main", IntRect{1920 - 1508, 0, 1508, 920}, 2.0);
        const uint64_t id = register_window_handle(t.app, main);
        // The commands find main through main_window_id. current_view is the key under which ends
        // store per-view sizes.
        with_state(t.app, [&](AppState& s) {
            s.main_window_id = id;
            s.scale_factor = 2.0;
            s.current_view = "memo:a";
        });
        // Registers the command names so dispatch_command can route them.
        register_panel_resize_commands();
    }
    void TearDown() override {
        // Releases the button and makes posted work run at once, then drains anything a test left
        // queued. This lets every polling thread see its gesture end before the wait for zero
        // threads.
        t.shell.set_left_button(false);
        t.shell.set_run_posted_at_once(true);
        t.shell.run_posted();
        EXPECT_TRUE(wait_for_threads(0));
    }
    // Copies the whole state inside with_state, so checks read one consistent snapshot while
    // threads may still be writing.
    AppState state() { return with_state(t.app, [](AppState& s) { return s; }); }
    // A cross gesture as the start command leaves it, without its thread.
    uint64_t crossing(double start_width, IntPoint cursor) {
        // The button is held so a poll does not read the gesture as released.
        t.shell.set_left_button(true);
        return with_state(t.app, [&](AppState& s) {
            s.panel_resizing = true;
            s.panel_resize = ResizeStart{cursor, start_width};
            // Read while the fields are set, so polls given this generation belong to this
            // gesture.
            return cross_resize_generation();
        });
    }
    // A span gesture from {1900, 100} at the given span, as the start command
    // leaves it, without its thread; the gesture its polls follow comes back.
    SpanGesture spanning(double start_span, bool room, uint64_t& generation) {
        // Mirrors what the start command gathers: the scale and its divisor, the dock side, main's
        // top-left as the reference, the work area, and whether the window may first grow to its
        // room.
        SpanGesture g;
        g.scale = 2.0;
        g.divisor = 2.0;
        g.side = "right";
        g.reference = IntPoint{1920 - 1508, 0};
        g.work = IntRect{0, 0, 1920, 1080};
        g.room = room;
        generation = with_state(t.app, [&](AppState& s) {
            s.span_resizing = true;
            s.span_resize = ResizeStart{IntPoint{1900, 100}, start_span};
            g.main_window_id = s.main_window_id;
            return span_resize_generation();
        });
        return g;
    }
    // One span poll with the pointer at each of the heights; false when a
    // poll ended the gesture.
    bool span_polls_at(std::initializer_list<int> ys, uint64_t gen, const SpanGesture& g,
                       std::optional<IntRect>& placed) {
        for (int y : ys) {
            t.shell.set_cursor(IntPoint{1900, y});
            // Stops at the first poll that reports the gesture over, leaving placed as that poll
            // left it.
            if (!span_resize_poll(t.app, gen, g, placed)) return false;
        }
        return true;
    }
    std::vector<testkit::SentEvent> events_named(const std::string& name) {
        std::vector<testkit::SentEvent> out;
        for (const auto& e : t.shell.events())
            if (e.name == name) out.push_back(e);
        return out;
    }
};

TEST_F(ResizeFixture, CrossPollWidensByDeltaOverScaleAndClamps) {
    const uint64_t gen = crossing(320, {1000, 500});
    const CrossGesture right{2.0, "right"};
    // The cursor is 100 left of the start, which widens by 100 / 2 = 50, from 320 to 370.
    t.shell.set_cursor(IntPoint{900, 500});
    ASSERT_TRUE(cross_resize_poll(t.app, gen, right));
    EXPECT_EQ(state().settings.panelWidth, 370);
    // A delta of 900 / 2 = 450 would give 770, which is clamped to 720.
    t.shell.set_cursor(IntPoint{100, 500});
    ASSERT_TRUE(cross_resize_poll(t.app, gen, right));
    EXPECT_EQ(state().settings.panelWidth, 720);
    // Unchanged: no further event.
    ASSERT_TRUE(cross_resize_poll(t.app, gen, right));
    // Only changes produce ui:panelCross, so three polls gave two events.
    const auto sent = events_named("ui:panelCross");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].payload, json(370.0));
    EXPECT_EQ(sent[1].payload, json(720.0));
    // The cross gesture never touches the window.
    EXPECT_EQ(testkit::calls_starting(t.shell, "set_bounds"), 0u);
}

TEST_F(ResizeFixture, StartFromAStoredWidthOfAThousandStoresSevenTwentyAtOnce) {
    // The stored 1000 is over the 720 cap. The start command clamps it, stores 720 and sends 720
    // before any cursor movement.
    with_state(t.app, [](AppState& s) { s.settings.panelWidth = 1000; });
    t.shell.set_cursor(IntPoint{1000, 500});
    t.shell.set_left_button(true);
    panel_resize_start(t.app);
    const auto got = [&] { return state().settings.panelWidth; };
    // The width is stored before the event goes out: wait for both (a loaded machine is slow).
    const auto arrived = [&] { return got() == 720 && !events_named("ui:panelCross").empty(); };
    for (int i = 0; i < 2000 && !arrived(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(got(), 720);
    EXPECT_TRUE(state().panel_resizing);
    EXPECT_FALSE(t.shell.window("main")->ignore_cursor);
    const auto sent = events_named("ui:panelCross");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.at(0).payload, json(720.0));
    // Ends the gesture so TearDown finds no thread left.
    panel_resize_end(t.app);
}

TEST_F(ResizeFixture, ButtonFoundUpEndsTheGestureAsTheEndCommandWould) {
    // Posted work is queued rather than run, which shows that the poll itself changes no state
    // when it finds the button up.
    t.shell.set_run_posted_at_once(false);
    const uint64_t gen = crossing(320, {1000, 500});
    t.shell.set_cursor(IntPoint{800, 500});
    t.shell.set_left_button(false);
    // A poll that sees the button released returns false and leaves the ending to work run on the
    // main loop.
    EXPECT_FALSE(cross_resize_poll(t.app, gen, CrossGesture{2.0, "right"}));
    // Nothing happens off the main thread; the main loop then ends it.
    EXPECT_TRUE(state().panel_resizing);
    t.shell.run_posted();
    const AppState s = state();
    EXPECT_FALSE(s.panel_resizing);
    EXPECT_FALSE(s.panel_resize.has_value());
    // The final width comes from the cursor at the end: (1000 − 800) / 2 = 100 over the start of
    // 320 gives 420. It is stored as panelWidth and under current_view "memo:a", then written to
    // the settings file.
    EXPECT_EQ(s.settings.panelWidth, 420);
    EXPECT_EQ(s.settings.viewWidths.at("memo:a"), 420);
    const auto saved = read_json(store_file_path(t.app, "settings"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ((*saved)["panelWidth"], 420.0);
    EXPECT_EQ((*saved)["viewWidths"]["memo:a"], 420.0);
    const auto lines = log_messages(t.app);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "panel_resize_end");
}

TEST_F(ResizeFixture, LatePollsAndWorkPostedBeforeTheEndChangeNothing) {
    t.shell.set_run_posted_at_once(false);
    const uint64_t gen = crossing(320, {1000, 500});
    t.shell.set_cursor(IntPoint{900, 500});
    ASSERT_TRUE(cross_resize_poll(t.app, gen, CrossGesture{2.0, "right"}));  // its event waits in the queue
    // Ends while the poll's event is still queued. When the queued work later runs, it must see
    // the gesture is over and send nothing.
    panel_resize_end(t.app);
    t.shell.clear_events();
    t.shell.run_posted();
    EXPECT_TRUE(events_named("ui:panelCross").empty());
    // A poll after the end stores nothing.
    t.shell.set_cursor(IntPoint{500, 500});
    // After the end the poll returns false, and the width keeps the 370 that the live poll stored.
    EXPECT_FALSE(cross_resize_poll(t.app, gen, CrossGesture{2.0, "right"}));
    EXPECT_EQ(state().settings.panelWidth, 370);
}

TEST_F(ResizeFixture, ASecondStartReplacesTheFirstThread) {
    t.shell.set_cursor(IntPoint{1000, 500});
    t.shell.set_left_button(true);
    panel_resize_start(t.app);
    // Each kind is started twice. A second start of a kind replaces that kind's thread, so two
    // threads run, one per kind.
    panel_span_resize_start(t.app);
    panel_resize_start(t.app);
    panel_span_resize_start(t.app);
    EXPECT_TRUE(wait_for_threads(2));
    panel_resize_end(t.app);
    panel_span_resize_end(t.app);
    EXPECT_TRUE(wait_for_threads(0));
}

TEST_F(ResizeFixture, SpanPollPlacesTheWindowWithinTheWorkArea) {
    t.shell.set_left_button(true);
    t.shell.set_cursor(IntPoint{1900, 100});
    panel_span_resize_start(t.app);
    // 2 × 4700 physical pixels down, divided by scale 2, is +4700 over the starting 300, giving
    // 5000. Spans have no cap.
    t.shell.set_cursor(IntPoint{1900, 100 + 2 * 4700});
    auto span = [&] { return state().settings.contentSpan; };
    for (int i = 0; i < 300 && span() != 5000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(span(), 5000);  // stored as is
    const auto grown = events_named("ui:panelSpan");
    ASSERT_FALSE(grown.empty());
    EXPECT_EQ(grown.back().payload, json(5000.0));
    // The window's height is waited on separately from the span value.
    for (int i = 0; i < 300 && t.shell.window("main")->rect.h != 1058; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // trunc(0.98 x 1080) physical, from the top of the work area, on the right.
    EXPECT_EQ(t.shell.window("main")->rect, (IntRect{1920 - 1508, 0, 1508, 1058}));

    // The end command, routed by name, replies with the final span. It stores that span under the
    // current view and tells the page through ui:contentSpanOverride.
    auto call = testkit::make_call("panel_span_resize_end");
    ASSERT_TRUE(dispatch_command(t.app, call.call));
    EXPECT_EQ(call.reply->value(), std::optional<json>(json(5000.0)));
    EXPECT_EQ(state().settings.viewSpans.at("memo:a"), 5000);
    EXPECT_EQ(events_named("ui:contentSpanOverride").at(0).payload, json(5000.0));
}

TEST_F(ResizeFixture, SpanPollsTheMainLoopHasNotTakenLeaveOnlyTheNewestSize) {
    t.shell.set_run_posted_at_once(false);
    t.shell.set_left_button(true);
    uint64_t gen = 0;
    // Starts at span 300 without room, so the window is resized along with the span rather than
    // grown once ahead of it.
    const SpanGesture g = spanning(300, false, gen);
    std::optional<IntRect> placed;
    // Polls at y 160, 200 and 240 give spans 330, 350 and 370. With posted work held, running the
    // queue applies only the newest: one ui:panelSpan of 370 and one set_bounds.
    ASSERT_TRUE(span_polls_at({160, 200, 240}, gen, g, placed));
    t.shell.run_posted();
    const auto sent = events_named("ui:panelSpan");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, json(370.0));
    EXPECT_EQ(testkit::calls_starting(t.shell, "set_bounds"), 1u);
    const IntRect newest = t.shell.window("main")->rect;
    // A pointer at rest asks for nothing more.
    ASSERT_TRUE(span_resize_poll(t.app, gen, g, placed));
    t.shell.run_posted();
    EXPECT_EQ(events_named("ui:panelSpan").size(), 1u);
    EXPECT_EQ(testkit::calls_starting(t.shell, "set_bounds"), 1u);
    // The bounds applied were those of the last poll.
    std::optional<IntRect> fresh;
    // An empty placed makes this poll ask for its bounds again, and the rectangle it asks for is
    // the same one.
    ASSERT_TRUE(span_resize_poll(t.app, gen, g, fresh));
    t.shell.run_posted();
    EXPECT_EQ(testkit::calls_starting(t.shell, "set_bounds"), 2u);
    EXPECT_EQ(t.shell.window("main")->rect, newest);
}

TEST_F(ResizeFixture, WithRoomSpanPollsSizeTheWindowOnceAndTheEndGivesItItsOwnLength) {
    t.shell.set_left_button(true);
    uint64_t gen = 0;
    // Starts at span 460 with room. The first poll grows the window once to its room, and later
    // polls only move the span.
    const SpanGesture g = spanning(460, true, gen);
    std::optional<IntRect> placed;
    // Longer, longer, then shorter than at the start: the page is told each span.
    ASSERT_TRUE(span_polls_at({140, 180, 0}, gen, g, placed));
    const auto sent = events_named("ui:panelSpan");
    ASSERT_EQ(sent.size(), 3u);
    // From y 100: y 140 gives +40 / 2, so 480; y 180 gives 500; y 0 gives −100 / 2, so 410.
    EXPECT_EQ(sent[0].payload, json(480.0));
    EXPECT_EQ(sent[2].payload, json(410.0));
    // There is one set_bounds: the window jumped straight to its room {412, 0, 1508, 1058} and
    // stayed there while the span moved.
    EXPECT_EQ(testkit::calls_starting(t.shell, "set_bounds"), 1u);
    EXPECT_EQ(t.shell.window("main")->rect, (IntRect{1920 - 1508, 0, 1508, 1058}));

    EXPECT_EQ(panel_span_resize_end(t.app), 410);
    // The end sets the window to the span's own length, 410 × 2 = 820 physical, keeping its
    // top-left.
    EXPECT_EQ(t.shell.window("main")->rect, (IntRect{1920 - 1508, 0, 1508, 820}));
}

TEST_F(ResizeFixture, OnlyWhereUndrawnPartsAreHiddenDoesTheWindowGrowAheadOfThePanel) {
    // Both passes share one fixture. contentSpan is reset each pass, and each pass ends its
    // gesture before the next starts.
    for (const bool hidden : {false, true}) {
        t.shell.set_undrawn_parts_hidden(hidden);
        t.shell.set_left_button(true);
        t.shell.set_cursor(IntPoint{1900, 100});
        with_state(t.app, [](AppState& s) { s.settings.contentSpan = 460; });
        panel_span_resize_start(t.app);
        t.shell.set_cursor(IntPoint{1900, 140});
        // When undrawn parts show, the window only follows the span, 480 × 2 = 960. When they are
        // hidden, it jumps to the room of 1058.
        const int32_t want = hidden ? 1058 : 960;
        for (int i = 0; i < 300 && t.shell.window("main")->rect.h != want; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(t.shell.window("main")->rect.h, want) << hidden;
        EXPECT_EQ(panel_span_resize_end(t.app), 480);
        // Either way the end leaves the window at 960, the span's own length.
        EXPECT_EQ(t.shell.window("main")->rect.h, 960) << hidden;
    }
}

TEST_F(ResizeFixture, SpanEndBeforeTheFirstPollKeepsTheSpanAsItWas) {
    with_state(t.app, [](AppState& s) { s.settings.contentSpan = 250; });
    t.shell.set_left_button(true);
    panel_span_resize_start(t.app);
    // An end before any poll returns the stored 250 unchanged, although span_start would lift a
    // start below 300 to 300.
    EXPECT_EQ(panel_span_resize_end(t.app), 250);
    EXPECT_EQ(state().settings.viewSpans.at("memo:a"), 250);
}

TEST_F(ResizeFixture, ResetReturnsTheDefaultsAndEmptiesTheMaps) {
    with_state(t.app, [](AppState& s) {
        s.settings.panelWidth = 600;
        s.settings.contentSpan = 800;
        s.settings.viewWidths = {{"memo:a", 600}, {"search", 500}};
        s.settings.viewSpans = {{"calendar", 800}};
        s.panel_offset = 40;
    });
    // Dispatched as if from the window labelled settings; the reply is null.
    auto call = testkit::make_call("panel_size_reset", json::object(), "settings");
    ASSERT_TRUE(dispatch_command(t.app, call.call));
    EXPECT_EQ(call.reply->value(), std::optional<json>(json(nullptr)));
    const AppState s = state();
    EXPECT_EQ(s.settings.panelWidth, 320);
    EXPECT_EQ(s.settings.contentSpan, 300);
    EXPECT_TRUE(s.settings.viewWidths.empty());
    EXPECT_TRUE(s.settings.viewSpans.empty());
    // panel_offset is not reset along with the sizes.
    EXPECT_EQ(s.panel_offset, 40);
    const auto names = t.shell.event_names();
    // Four events go out; only the last is checked, an override back to the default span of 300.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[3], "ui:contentSpanOverride");
    EXPECT_EQ(t.shell.events()[3].payload, json(300.0));
    const auto saved = read_json(store_file_path(t.app, "settings"));
    ASSERT_TRUE(saved.has_value());
    // The cleared maps are saved as empty objects.
    EXPECT_EQ((*saved)["viewWidths"], json::object());
    EXPECT_EQ((*saved)["viewSpans"], json::object());
    EXPECT_EQ(log_messages(t.app), std::vector<std::string>{"panel_size_reset"});
}

TEST_F(ResizeFixture, WithoutMainAStartOnlyLogsAndAnEndStillSaves) {
    // With main closed, both start commands only log: they set no gesture flag and start no
    // thread.
    t.shell.close_window("main");
    panel_resize_start(t.app);
    panel_span_resize_start(t.app);
    EXPECT_FALSE(state().panel_resizing);
    EXPECT_FALSE(state().span_resizing);
    EXPECT_EQ(resize_threads_running(), 0);
    // An end still writes the settings file but sends no events.
    panel_span_resize_end(t.app);
    EXPECT_TRUE(t.shell.events().empty());
    EXPECT_TRUE(read_json(store_file_path(t.app, "settings")).has_value());
}

}  // namespace
}  // namespace pelbo
