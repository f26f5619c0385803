// The helper windows come at their first use, each once, built as hidden
// click-free overlays.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/registry.h"
#include "fake_shell.h"
#include "panel/edge_drag.h"
#include "panel/hover.h"
#include "windows/auxiliary.h"

namespace pelbo {
namespace {

using testkit::calls_starting;
using testkit::TestApp;

// For each helper window, calling its ensure function twice must build it only once. The built
// spec and state are then checked, and only the hint window ignores the cursor.
TEST(AuxiliaryWindows, EachIsBuiltOnceAsAHiddenOverlayOfItsPage) {
    struct Case {
        std::string label;
        std::string page;
        void (*ensure)(App&);
        bool ignores_cursor;
    };
    const std::vector<Case> cases = {
        {"ghost", "ghost.html", ensure_ghost_window, false},
        {"peel", "peel.html", ensure_peel_window, false},
        {"hint", "hint.html", ensure_hint_window, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh TestApp per case keeps one case's windows and registry out of the next.
        TestApp t;
        c.ensure(t.app);
        c.ensure(t.app);
        EXPECT_EQ(calls_starting(t.shell, "build_window " + c.label), 1u);
        const auto w = t.shell.window(c.label);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->spec.page, c.page);
        EXPECT_FALSE(w->visible);
        EXPECT_FALSE(w->spec.focused);
        EXPECT_FALSE(w->spec.decorations);
        EXPECT_FALSE(w->spec.resizable);
        EXPECT_TRUE(w->spec.always_on_top && w->spec.skip_taskbar && w->spec.transparent);
        EXPECT_EQ(w->ignore_cursor, c.ignores_cursor);
    }
}

// A failed build is not remembered: the next call builds again and applies the cursor setting.
TEST(AuxiliaryWindows, AFailedBuildLeavesNoWindowAndTheNextUseTriesAgain) {
    TestApp t;
    t.shell.set_builds_succeed(false);
    ensure_hint_window(t.app);
    EXPECT_FALSE(t.shell.window("hint"));
    t.shell.set_builds_succeed(true);
    ensure_hint_window(t.app);
    ASSERT_TRUE(t.shell.window("hint"));
    EXPECT_TRUE(t.shell.window("hint")->ignore_cursor);
}

TEST(AuxiliaryWindows, AutoHideHidingTheRailBuildsTheHintStripItNeeds) {
    TestApp t;
    const WindowHandle main = t.shell.add_window("main", IntRect{1166, 0, 754, 460});
    place_hint_strip(t.app, false, "right", 1.0, 1.0, IntRect{1166, 0, 754, 460});
    // Placing the hint strip hides main and builds the hint window visible and click-through. Its
    // frame is checked exactly.
    EXPECT_EQ(t.shell.is_visible(main), false);
    const auto hint = t.shell.window("hint");
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->visible);
    EXPECT_TRUE(hint->ignore_cursor);
    EXPECT_EQ(hint->rect, (IntRect{1912, -4, 12, 30}));
}

TEST(AuxiliaryWindows, ARailDragBuildsTheDockPreviewAtItsStart) {
    TestApp t;
    t.shell.set_monitors({MonitorInfo{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0}});
    const WindowHandle main = t.shell.add_window("main", IntRect{1166, 0, 754, 460});
    // main is registered so the drag code can find the main window.
    with_state(t.app, [&](AppState& s) { s.main_window_id = register_window_handle(t.app, main); });
    EXPECT_FALSE(t.shell.window("ghost"));
    win_drag_start(t.app);  // the button is up: the drag's thread ends at its first poll
    ASSERT_TRUE(t.shell.window("ghost"));
    win_drag_end(t.app);
    // Polls up to 200 times, 10 ms apart, for the drag thread to finish before checking its final
    // state.
    for (int i = 0; i < 200 && edge_threads_running() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(edge_threads_running(), 0);
    EXPECT_FALSE(t.shell.window("ghost")->visible);
    // Across the drag's start and end the ghost window is built only once.
    EXPECT_EQ(calls_starting(t.shell, "build_window ghost"), 1u);
}

}  // namespace
}  // namespace pelbo
