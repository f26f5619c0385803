/*
 * Tests the edge-drag logic that re-docks the panel window. pick_dock_side chooses an edge from a
 * strip's midpoint, the work area and the edges shared with neighbouring monitors, and
 * panel_rect_for_side turns that edge into the docked or preview rectangle. The gesture then runs
 * on a fake shell: win_drag_start records the grab offset and starts a polling thread, and each
 * dock_drag_poll moves the window under the cursor and shows the ghost preview. win_drag_end
 * commits the side, docks, saves and announces it. Shared state goes through with_state, and a
 * drag generation lets a poll from another drag see that it is not current.
 */
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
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

// Passed as a panel width to check the width used when none is given.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A strip whose midpoint is (x, y).
Edges at(int32_t x, int32_t y) { return Edges{x, y, x, y}; }

// Bounds and work area are the same rectangle at scale 1, so the work area covers the whole
// monitor.
MonitorInfo monitor(int32_t x, int32_t y, int32_t w, int32_t h) {
    return MonitorInfo{IntRect{x, y, w, h}, IntRect{x, y, w, h}, 1.0};
}

// --- Side rule ------------------------------------------------------------------------

TEST(EdgeDragSide, WeightsPenaltyAndTies) {
    const IntRect screen{0, 0, 1920, 1080};
    const EdgeBlocks none;
    EdgeBlocks right;
    right.right = true;
    EdgeBlocks all{true, true, true, true};
    // A weight is the midpoint's distance to an edge times that edge's length, and the smallest
    // wins. A blocked edge stays in play only while its distance is at most penalty: at 1470 the
    // right edge is 450 away and wins with 450 x 1080 = 486,000, while at 1469 it drops out and
    // top and bottom tie at 540 x 1920 = 1,036,800, top taken first. If every edge is blocked and
    // farther than penalty, the plain weights decide.
    struct Case {
        const char* what;
        Edges strip;
        IntRect work;
        EdgeBlocks blocks;
        int32_t penalty;
        const char* side;
    };
    const Case cases[] = {
        // Distances 1800, 120, 500, 580; weights 1,944,000, 129,600, 960,000, 1,113,600.
        {"nearest weighted edge", at(1800, 500), screen, none, 450, "right"},
        {"square, centred: all equal, left first", at(500, 500), {0, 0, 1000, 1000}, none, 450, "left"},
        {"distance times edge length", at(960, 300), screen, none, 450, "top"},
        {"blocked but 300 from it", at(1620, 540), screen, right, 450, "right"},
        {"blocked, exactly the penalty away", at(1470, 540), screen, right, 450, "right"},
        {"blocked, one past the penalty", at(1469, 540), screen, right, 450, "top"},
        {"blocked and 600 away loses", at(1320, 540), screen, right, 450, "top"},
        {"scale 2 doubles the penalty", at(1320, 540), screen, right, 900, "right"},
        {"all blocked and far: plain weights", at(1000, 540), screen, all, 450, "right"},
        {"midpoint beyond the work area's start", at(-50, 540), screen, none, 450, "left"},
        {"work area away from the origin", at(1930, 1000), {1920, 24, 1920, 1056}, none, 450, "left"},
        {"near the bottom", at(900, 1070), screen, none, 450, "bottom"},
    };
    // Distances are measured against the given work area's own edges: x = -50 still picks left,
    // and 1930 is 10 from the left edge of a work area starting at 1920.
    for (const auto& c : cases) EXPECT_EQ(pick_dock_side(c.strip, c.work, c.blocks, c.penalty), c.side) << c.what;
}

// monitor_edge_blocks_in finds the monitor holding the point (x = 1919 is still the first
// screen's), then marks each edge where another monitor lies within 2 px and overlaps along that
// edge. A shared corner alone, an exact duplicate of the holding monitor, a point in no monitor or
// an empty list give no blocks. EdgeBlocks reads left, right, top, bottom.
TEST(EdgeDragSide, MonitorEdgeBlocks) {
    const MonitorInfo a = monitor(0, 0, 1920, 1080);
    struct Case {
        const char* what;
        std::vector<MonitorInfo> monitors;
        IntPoint point;
        EdgeBlocks blocks;
    };
    const Case cases[] = {
        {"neighbour on the right", {a, monitor(1920, 0, 1920, 1080)}, {100, 100}, {false, true, false, false}},
        {"seen from the right one", {a, monitor(1920, 0, 1920, 1080)}, {2000, 100}, {true, false, false, false}},
        {"last column belongs to the first", {a, monitor(1920, 0, 1920, 1080)}, {1919, 5}, {false, true, false, false}},
        {"2 px gap still blocks", {a, monitor(1922, 0, 1920, 1080)}, {100, 100}, {false, true, false, false}},
        {"3 px gap does not", {a, monitor(1923, 0, 1920, 1080)}, {100, 100}, {}},
        {"partial overlap along the edge", {a, monitor(1920, 1000, 1920, 1080)}, {10, 10}, {false, true, false, false}},
        {"corner only", {a, monitor(1920, 1080, 1920, 1080)}, {10, 10}, {}},
        {"below and above", {a, monitor(0, 1080, 1920, 1080)}, {10, 10}, {false, false, false, true}},
        {"seen from below", {a, monitor(0, 1080, 1920, 1080)}, {10, 1500}, {false, false, true, false}},
        {"left neighbour 2 px away", {a, monitor(-1922, 0, 1920, 1080)}, {10, 10}, {true, false, false, false}},
        {"left neighbour 3 px away", {a, monitor(-1923, 0, 1920, 1080)}, {10, 10}, {}},
        {"point in a gap", {a, monitor(1930, 0, 1920, 1080)}, {1925, 10}, {}},
        {"exact duplicate skipped", {a, a}, {10, 10}, {}},
        {"no monitors", {}, {10, 10}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(monitor_edge_blocks_in(c.monitors, c.point.x, c.point.y), c.blocks) << c.what;
}

// Chains the two rules for two screens side by side: the shared right edge is blocked, so a drop
// at x = 1620 (300 from it) still docks right, 1320 (600 away) goes to top, and a doubled penalty
// of 900 brings 1320 back to right.
TEST(EdgeDragSide, SideBySideMonitorsThroughTheBlocks) {
    const std::vector<MonitorInfo> two = {monitor(0, 0, 1920, 1080), monitor(1920, 0, 1920, 1080)};
    const IntRect left_screen{0, 0, 1920, 1080};
    auto side_at = [&](int32_t x, int32_t penalty) {
        return pick_dock_side(at(x, 540), left_screen, monitor_edge_blocks_in(two, x, 540), penalty);
    };
    EXPECT_EQ(side_at(1620, 450), "right");
    EXPECT_EQ(side_at(1320, 450), "top");
    EXPECT_EQ(side_at(1320, 900), "right");
}

// --- Target rectangle --------------------------------------------------------------------

TEST(EdgeDragTarget, PanelRectForSide) {
    // Fields follow panel_rect_for_side's parameter order; box is x, y, width, height.
    struct Case {
        const char* what;
        const char* side;
        IntPoint ref;
        IntRect work;
        double scale, tab_scale, panel_width, content_span, rail_extent, panel_offset;
        bool preview;
        IntRect box;
    };
    const IntRect retina{0, 0, 2880, 1800};
    const IntRect screen{0, 0, 1920, 1080};
    // The rail is 34 x scale x tab_scale (42.5 in the last case, frame 3.2 x 42.5 = 136), and
    // positions come from the unrounded frame, so the right preview sits at trunc(2880 - 217.6) =
    // 2662 and the bottom one at 1582. The span is content_span plus panel_offset but at least
    // rail_extent (offset -100 turns 300 into 200), and a reference point before the work area is
    // moved to its start.
    const Case cases[] = {
        // rail 68, frame 3.2 x 68 = 217.6 -> 217; span 2 x 300 (250 counts as 300).
        {"preview left", "left", {500, 900}, retina, 2, 1, 320, 250, 300, 0, true, {0, 900, 217, 600}},
        {"preview right", "right", {500, 900}, retina, 2, 1, 320, 250, 300, 0, true, {2662, 900, 217, 600}},
        {"preview top", "top", {500, 900}, retina, 2, 1, 320, 250, 300, 0, true, {500, 0, 600, 217}},
        {"preview bottom", "bottom", {500, 900}, retina, 2, 1, 320, 250, 300, 0, true, {500, 1582, 600, 217}},
        {"window: NaN width counts as 720, pulled inside", "left", {0, 900}, screen, 1, 1, kNaN, 460, 300, 40,
         false, {0, 580, 754, 500}},
        {"rail longer than the panel", "right", {0, 10}, screen, 1, 1, 320, 300, 700, 0, false,
         {1166, 10, 754, 700}},
        {"span cut to 98 % of the edge", "left", {0, 500}, screen, 1, 1, 320, 5000, 300, 0, false,
         {0, 21, 754, 1058}},
        {"offset used unclamped", "top", {100, 0}, screen, 1, 1, 320, 300, 100, -100, false, {100, 0, 200, 754}},
        {"other text: right edge, flat span", "RIGHT", {0, 300}, screen, 1, 1, 320, 5000, 300, 0, false,
         {1166, 0, 754, 1881}},
        {"reference before the work area", "top", {-500, 0}, {1920, 24, 1920, 1056}, 1, 1.25, 320, 300, 300, 0,
         true, {1920, 24, 300, 136}},
    };
    // Window boxes are 754 thick in every case here, NaN width included. The span is capped at 98
    // % of the edge and pulled back inside the work area: 0.98 x 1080 = 1058.4 gives height 1058
    // and y = trunc(1080 - 1058.4) = 21, and the NaN case's 500 tall box moves from y 900 to 580.
    for (const auto& c : cases) {
        EXPECT_EQ(panel_rect_for_side(c.side, c.ref.x, c.ref.y, c.work, c.scale, c.tab_scale, c.panel_width,
                                      c.content_span, c.rail_extent, c.panel_offset, c.preview),
                  c.box)
            << c.what;
    }
}

// --- The gesture on a fake shell -----------------------------------------------------------

bool wait_for_threads(int n) {
    // Gives the drag threads up to 200 x 10 ms, about two seconds, to reach exactly n, so a thread
    // still exiting does not fail a test at once.
    for (int i = 0; i < 200; ++i) {
        if (edge_threads_running() == n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// One 1920 x 1080 screen; "main" docked on the right, "ghost" built hidden.
struct DragFixture : ::testing::Test {
    TestApp t;

    // The main window's handle is registered and its id stored as main_window_id, so the drag
    // commands have a main window to act on; the ghost starts hidden so tests can see when a
    // preview shows it.
    void SetUp() override {
        t.shell.set_monitors({monitor(0, 0, 1920, 1080)});
        auto main = t.shell.add_window("main", IntRect{1166, 0, 754, 460});
        t.shell.add_window("ghost", IntRect{}, 1.0, false);
        const uint64_t id = register_window_handle(t.app, main);
        with_state(t.app, [&](AppState& s) { s.main_window_id = id; });
        register_edge_commands();
    }
    // Clearing window_dragging makes any poll return false; the wait then checks no thread is
    // left, and running posted work at once drains whatever a thread queued before the next test.
    void TearDown() override {
        with_state(t.app, [](AppState& s) { s.window_dragging = false; });
        EXPECT_TRUE(wait_for_threads(0));
        t.shell.set_run_posted_at_once(true);
        t.shell.run_posted();
    }
    // A drag under way with the handle grabbed at (740, 10) of the window.
    uint64_t dragging() {
        t.shell.set_left_button(true);
        return with_state(t.app, [](AppState& s) {
            s.window_dragging = true;
            s.drag_grab_offset = IntPoint{740, 10};
            // The generation is read in the same with_state call that starts the drag, so it is
            // the one the polls must match.
            return drag_generation();
        });
    }
    IntRect main_rect() { return t.shell.window("main")->rect; }
};

TEST_F(DragFixture, PollMovesTheWindowAndPreviewsOnlyOnChange) {
    const uint64_t gen = dragging();
    t.shell.set_cursor(IntPoint{100, 300});
    DragCache cache;
    ASSERT_TRUE(dock_drag_poll(t.app, gen, cache));
    // The window follows the cursor less the grab offset: 100 - 740 = -640 and 300 - 10 = 290.
    EXPECT_EQ(main_rect(), (IntRect{-640, 290, 754, 460}));
    // Rail strip x 80..114, midpoint 97: the left edge; frame trunc(3.2 x 34).
    const auto ghost = t.shell.window("ghost");
    EXPECT_TRUE(ghost->visible);
    EXPECT_EQ(ghost->rect, (IntRect{0, 290, 108, 300}));
    EXPECT_EQ(with_state(t.app, [](AppState& s) { return s.dock_preview_rect; }),
              std::optional<IntRect>(IntRect{0, 290, 108, 300}));
    // The poll fills the cache with the work area it used.
    EXPECT_TRUE(cache.valid);
    EXPECT_EQ(cache.work, (IntRect{0, 0, 1920, 1080}));

    ASSERT_TRUE(dock_drag_poll(t.app, gen, cache));
    // A second poll at the same cursor gives the same preview and does not show the ghost again.
    EXPECT_EQ(calls_starting(t.shell, "show_window ghost"), 1u);
    // The side is committed only at the end.
    EXPECT_EQ(with_state(t.app, [](AppState& s) { return s.settings.side; }), "right");

    t.shell.set_left_button(false);
    // A released button, a generation from another drag and a cleared window_dragging flag each
    // make the poll return false, telling its caller to stop.
    EXPECT_FALSE(dock_drag_poll(t.app, gen, cache));
    t.shell.set_left_button(true);
    EXPECT_FALSE(dock_drag_poll(t.app, gen + 1, cache));  // not this drag
    with_state(t.app, [](AppState& s) { s.window_dragging = false; });
    EXPECT_FALSE(dock_drag_poll(t.app, gen, cache));
}

TEST_F(DragFixture, LatePollCannotMoveTheDockedWindowOrShowThePreview) {
    const uint64_t gen = dragging();
    t.shell.set_cursor(IntPoint{100, 300});
    // Posted work is now queued instead of run, so the poll's window move and preview stay
    // pending.
    t.shell.set_run_posted_at_once(false);
    DragCache cache;
    ASSERT_TRUE(dock_drag_poll(t.app, gen, cache));  // its move and preview wait in the queue
    ASSERT_GT(t.shell.posted_count(), 0u);

    // The queued move has not run, so the window is still on the right when the drag ends, and it
    // docks there with a span of 300.
    win_drag_end(t.app);
    const IntRect docked = main_rect();
    EXPECT_EQ(docked, (IntRect{1166, 0, 754, 300}));
    ASSERT_TRUE(wait_for_threads(0));
    // Running the queue after the end must leave the docked box alone: the stale move to x -640,
    // the ghost show and the preview rect are all dropped.
    t.shell.run_posted();

    EXPECT_EQ(main_rect(), docked);
    EXPECT_FALSE(t.shell.window("ghost")->visible);
    EXPECT_EQ(calls_starting(t.shell, "show_window ghost"), 0u);
    EXPECT_EQ(calls_starting(t.shell, "set_position main -640"), 0u);
    EXPECT_FALSE(with_state(t.app, [](AppState& s) { return s.dock_preview_rect; }).has_value());
}

TEST_F(DragFixture, EndDocksOnTheLeftAnnouncesSavesAndResyncs) {
    with_state(t.app, [](AppState& s) {
        s.window_dragging = true;
        s.dock_preview_rect = IntRect{0, 290, 108, 300};
        s.click_through = true;
    });
    // Places the window where a drag to the cursor would have, so win_drag_end finds it by the
    // left edge.
    t.shell.set_bounds(*t.shell.find_window("main"), IntRect{-640, 290, 754, 460});
    t.shell.show_window(*t.shell.find_window("ghost"));
    t.shell.set_cursor(IntPoint{20, 300});

    auto call = testkit::make_call("win_drag_end");
    ASSERT_TRUE(dispatch_command(t.app, call.call));
    // The command replies with JSON null.
    EXPECT_EQ(call.reply->value(), std::optional<json>(json(nullptr)));

    EXPECT_FALSE(t.shell.window("ghost")->visible);
    // Docked on the left at the dragged y of 290 with the 300 span.
    EXPECT_EQ(main_rect(), (IntRect{0, 290, 754, 300}));
    const auto events = t.shell.events();
    ASSERT_GE(events.size(), 4u);
    // Events come in this order: the new side, then the panel's cross size, span and top.
    EXPECT_EQ(events[0].name, "side:changed");
    EXPECT_EQ(events[0].payload, json("left"));
    EXPECT_EQ(events[1].name, "ui:panelCross");
    EXPECT_EQ(events[2].name, "ui:panelSpan");
    EXPECT_EQ(events[3].name, "ui:panelTop");

    const auto state = with_state(t.app, [](AppState& s) { return s; });
    EXPECT_FALSE(state.window_dragging);
    EXPECT_FALSE(state.dock_preview_rect.has_value());
    EXPECT_EQ(state.settings.side, "left");
    // Ending the drag turns click-through off in both the state and the window.
    EXPECT_EQ(state.click_through, std::optional<bool>(false));
    EXPECT_FALSE(t.shell.window("main")->ignore_cursor);

    const auto saved = read_json(store_file_path(t.app, "settings"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ((*saved)["side"], "left");
    EXPECT_EQ((*saved)["x"], 0.0);
    EXPECT_EQ((*saved)["y"], 290.0);

    const auto lines = log_messages(t.app);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "win_drag_end enter");
    // The resync line prints the docked rect as left, top, right, bottom (290 + 300 = 590), the
    // cursor and the rail thickness 34.
    EXPECT_EQ(lines[1],
              "win_drag_end resync panel_open=false side=left verbose=Some((false, (0, 290, 754, 590), (20, 300), "
              "34, true, true))");
}

TEST_F(DragFixture, EndWithoutMainOnlyClearsAndHides) {
    with_state(t.app, [](AppState& s) {
        s.window_dragging = true;
        s.dock_preview_rect = IntRect{1, 2, 3, 4};
    });
    t.shell.show_window(*t.shell.find_window("ghost"));
    t.shell.close_window("main");
    // With the main window gone the end still clears the drag state and hides the ghost, but sends
    // no events, keeps the side and writes no settings.
    win_drag_end(t.app);
    EXPECT_FALSE(t.shell.window("ghost")->visible);
    EXPECT_TRUE(t.shell.events().empty());
    const auto state = with_state(t.app, [](AppState& s) { return s; });
    EXPECT_FALSE(state.window_dragging);
    EXPECT_FALSE(state.dock_preview_rect.has_value());
    EXPECT_EQ(state.settings.side, "right");
    EXPECT_FALSE(read_json(store_file_path(t.app, "settings")).has_value());
}

TEST_F(DragFixture, StartGrabsTheWindowAndAReleaseBeforeTheFirstPollStillDocks) {
    with_state(t.app, [](AppState& s) {
        s.click_through = true;
        s.dock_preview_rect = IntRect{5, 5, 5, 5};  // from an earlier drag
    });
    t.shell.set_ignore_cursor_events(*t.shell.find_window("main"), true);
    t.shell.set_cursor(IntPoint{1900, 10});
    t.shell.set_left_button(false);  // already released: the thread ends at its first poll

    auto call = testkit::make_call("win_drag_start");
    ASSERT_TRUE(dispatch_command(t.app, call.call));
    EXPECT_EQ(call.reply->value(), std::optional<json>(json(nullptr)));
    auto state = with_state(t.app, [](AppState& s) { return s; });
    EXPECT_TRUE(state.window_dragging);
    // Grab offset is the cursor minus the window's top-left: 1900 - 1166 = 734 and 10 - 0 = 10.
    EXPECT_EQ(state.drag_grab_offset, (IntPoint{734, 10}));
    // A preview left over from an earlier drag is cleared when a drag starts.
    EXPECT_FALSE(state.dock_preview_rect.has_value());
    EXPECT_EQ(state.click_through, std::optional<bool>(true));  // only the window changes
    EXPECT_FALSE(t.shell.window("main")->ignore_cursor);
    ASSERT_TRUE(wait_for_threads(0));
    // The thread saw the released button at its first poll, so the window never moved.
    EXPECT_EQ(main_rect(), (IntRect{1166, 0, 754, 460}));

    // Ending still docks, at the window's place on the right, with a span of 300.
    win_drag_end(t.app);
    EXPECT_EQ(t.shell.events().at(0).payload, json("right"));
    EXPECT_EQ(main_rect(), (IntRect{1166, 0, 754, 300}));
    EXPECT_EQ(log_messages(t.app).at(0), "win_drag_start");
}

TEST_F(DragFixture, ANewDragEndsTheOlderThread) {
    t.shell.set_cursor(IntPoint{1000, 300});
    t.shell.set_left_button(true);
    // The second start ends the first drag's thread, so exactly one stays running until the end.
    win_drag_start(t.app);
    win_drag_start(t.app);
    EXPECT_TRUE(wait_for_threads(1));
    win_drag_end(t.app);
    EXPECT_TRUE(wait_for_threads(0));
}

TEST_F(DragFixture, StartWithoutMainOnlyLogs) {
    t.shell.close_window("main");
    // Without a main window the start writes its log line and nothing else: no drag flag, no
    // thread.
    win_drag_start(t.app);
    EXPECT_FALSE(with_state(t.app, [](AppState& s) { return s.window_dragging; }));
    EXPECT_EQ(edge_threads_running(), 0);
    EXPECT_EQ(log_messages(t.app), std::vector<std::string>{"win_drag_start"});
}

}  // namespace
}  // namespace pelbo
