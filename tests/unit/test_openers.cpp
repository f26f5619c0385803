/*
 * Tests how the manual and patchnotes windows are opened. centered_in_work_area computes the
 * position and theme_boot_script gives the page its theme as an init script. open_opener_window
 * builds a hidden window at that spot, sends one theme event, then shows and focuses it. A second
 * open of a live window only shows and focuses it, and a failed build is logged and tried again on
 * the next request. The fixture's fake shell has two monitors and a registered main window, whose
 * scale is used for centring.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/registry.h"
#include "core/router.h"
#include "fake_shell.h"
#include "windows/openers.h"

namespace pelbo {
namespace {

using testkit::calls_starting;
using testkit::log_messages;
using testkit::make_call;
using testkit::TestApp;

// A quiet NaN for the cases where the scale or the size cannot be used.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(CenteredInWorkArea, CentresAndKeepsTheFarEdgeOfLargeWindowsOnTheArea) {
    struct Case {
        IntRect area;
        double scale, w, h;
        LogicalPoint want;
    };
    // The area is in physical pixels and is divided by the scale. At scale 2, 3840 x 2160 is 1920
    // x 1080 logical, so x = (1920 - 440) / 2 = 740 and y = (1080 - 620) / 2 = 230. On the second
    // monitor, x = 1920 + (1280 - 440) / 2 = 2340 and y = 40 + (984 - 620) / 2 = 222.
    const Case cases[] = {
        // A scale-2 monitor of 3840 x 2160 physical pixels: the manual at (740, 230).
        {{0, 0, 3840, 2160}, 2.0, 440, 620, {740, 230}},
        {{0, 0, 1920, 1080}, 1.0, 420, 540, {750, 270}},
        // A second monitor to the right, with a panel at its top.
        {{1920, 40, 1280, 984}, 1.0, 440, 620, {2340, 222}},
        // Wider than the area: the right edge on the area's edge, 40 px outside on the left.
        {{0, 0, 400, 1080}, 1.0, 440, 620, {-40, 230}},
        // Taller than the area.
        {{100, 0, 1920, 500}, 1.0, 440, 620, {840, -120}},
        // A scale that cannot be used reads as 1.
        {{0, 0, 1920, 1080}, kNaN, 440, 620, {740, 230}},
        {{0, 0, 1920, 1080}, 0.0, 440, 620, {740, 230}},
        // A NaN size is ignored by the clamps: the window sits at the area's corner.
        {{10, 20, 1920, 1080}, 1.0, kNaN, kNaN, {10, 20}},
    };
    for (const auto& c : cases) {
        // For a window larger than the area, centring would give (400 - 440) / 2 = -20, but the
        // far edge is kept on the area's edge, giving 400 - 440 = -40. Likewise y = 500 - 620 =
        // -120 in the tall case.
        const LogicalPoint got = centered_in_work_area(c.area, c.scale, c.w, c.h);
        EXPECT_DOUBLE_EQ(got.x, c.want.x) << c.area.x << "," << c.area.w << " scale " << c.scale;
        EXPECT_DOUBLE_EQ(got.y, c.want.y) << c.area.y << "," << c.area.h << " scale " << c.scale;
    }
}

TEST(ThemeBootScript, SaysTheThemeInOneStatement) {
    EXPECT_EQ(theme_boot_script(true), "window.__pelboThemeLight=true;");
    EXPECT_EQ(theme_boot_script(false), "window.__pelboThemeLight=false;");
}

class Openers : public ::testing::Test {
protected:
    // Commands are registered once for the whole suite, while each test gets a fresh TestApp.
    static void SetUpTestSuite() { register_opener_commands(); }

    // The pointer at (3000, 700) lies on the second monitor, whose work area is 2560 x 1400
    // starting at x = 1920. The main window is registered so centring can read its scale.
    void SetUp() override {
        // Two monitors; the pointer on the second one.
        t.shell.set_monitors({MonitorInfo{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0},
                              MonitorInfo{{1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}, 1.0}});
        t.shell.set_cursor(IntPoint{3000, 700});
        main = t.shell.add_window("main", IntRect{1166, 0, 754, 460});
        register_window_handle(t.app, main);
    }

    TestApp t;
    WindowHandle main;
};

TEST_F(Openers, OpenBuildsCentredOnThePointersMonitorInTheThemeThenShowsAndFocuses) {
    struct Case {
        const OpenerWindow* window;
        bool light;
        IntPoint at;
        const char* background;
    };
    // For the manual, x = 1920 + (2560 - 440) / 2 = 2980 and y = (1400 - 620) / 2 = 390. For the
    // 420 x 540 patchnotes window, the point is (2990, 430). The integer division is exact for
    // these numbers.
    const Case cases[] = {
        {&kManualWindow, true, {1920 + (2560 - 440) / 2, (1400 - 620) / 2}, "#F5F6F8"},
        {&kPatchnotesWindow, false, {1920 + (2560 - 420) / 2, (1400 - 540) / 2}, "#23262E"},
    };
    for (const auto& c : cases) {
        // The theme is read when the window opens, so each case sets it and clears earlier events
        // first.
        t.app.state.settings.themeLight = c.light;
        t.shell.clear_events();
        open_opener_window(t.app, *c.window);
        const std::string label(c.window->label);
        auto w = t.shell.window(label);
        ASSERT_TRUE(w) << label;
        const WindowSpec& spec = w->spec;
        EXPECT_EQ(spec.page, std::string(c.window->page));
        EXPECT_EQ(spec.title, std::string(c.window->title));
        EXPECT_EQ(spec.width, c.window->width);
        EXPECT_EQ(spec.height, c.window->height);
        EXPECT_EQ(spec.min_width, c.window->min_width);
        EXPECT_EQ(spec.min_height, c.window->min_height);
        EXPECT_EQ(spec.logical_position, c.at) << label;
        EXPECT_TRUE(spec.resizable);
        EXPECT_FALSE(spec.decorations);
        EXPECT_FALSE(spec.always_on_top);
        EXPECT_FALSE(spec.transparent);
        // The window is built hidden, and the shell's last two calls show it and then focus it.
        EXPECT_FALSE(spec.visible);
        EXPECT_EQ(spec.background, std::string(c.background));
        // The theme script is the only init script.
        EXPECT_EQ(spec.init_scripts, std::vector<std::string>{theme_boot_script(c.light)});
        ASSERT_EQ(t.shell.events().size(), 1u);
        EXPECT_EQ(t.shell.events()[0].name, "ui:theme");
        EXPECT_EQ(t.shell.events()[0].payload, json(c.light));
        const auto calls = t.shell.calls();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[calls.size() - 2], "show_window " + label);
        EXPECT_EQ(calls.back(), "focus_window " + label);
        EXPECT_TRUE(t.shell.window(label)->visible);
    }
}

TEST_F(Openers, ASecondOpenOnlyShowsAndFocusesTheOpenWindow) {
    open_manual_window(t.app);
    // Moving the window by hand checks that a second open does not centre it again.
    t.shell.move_window("manual", IntPoint{5, 6});
    t.shell.clear_events();
    t.shell.set_cursor(IntPoint{10, 10});  // now on the first monitor
    t.app.state.settings.themeLight = true;
    const size_t calls_before = t.shell.calls().size();

    open_manual_window(t.app);

    const auto calls = t.shell.calls();
    // Only show and focus follow: no build, no theme event, and the moved position stays.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + calls_before, calls.end()),
              (std::vector<std::string>{"show_window manual", "focus_window manual"}));
    EXPECT_TRUE(t.shell.events().empty()) << "no theme is sent to an open window";
    EXPECT_EQ(t.shell.window("manual")->rect.x, 5);
    EXPECT_EQ(calls_starting(t.shell, "build_window"), 1u);
}

TEST_F(Openers, AFailedBuildIsLoggedAndLeavesNothingBehind) {
    // With builds failing, no window exists, nothing is shown, no theme event goes out, and
    // exactly one log line is written, ending with the label.
    t.shell.set_builds_succeed(false);
    open_patchnotes_window(t.app);
    EXPECT_FALSE(t.shell.window("patchnotes"));
    EXPECT_TRUE(t.shell.events().empty());
    EXPECT_EQ(calls_starting(t.shell, "show_window"), 0u);
    const auto log = log_messages(t.app);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "창을 만들지 못함: patchnotes");

    // The next request tries again.
    t.shell.set_builds_succeed(true);
    // The failed build left no entry behind, so this open builds the window.
    open_patchnotes_window(t.app);
    EXPECT_TRUE(t.shell.window("patchnotes"));
}

TEST_F(Openers, CommandsAnswerNullOnceTheWindowIsOpen) {
    for (const char* command : {"manual_open", "patchnotes_open"}) {
        auto c = make_call(command);
        ASSERT_TRUE(dispatch_command(t.app, c.call)) << command;
        // wait() returns true once an answer came, and by then the window is open.
        ASSERT_TRUE(c.reply->wait()) << command;
        EXPECT_EQ(c.reply->answer_count(), 1);
        EXPECT_EQ(c.reply->value(), json(nullptr));
    }
    EXPECT_TRUE(t.shell.window("manual"));
    EXPECT_TRUE(t.shell.window("patchnotes"));
}

TEST_F(Openers, FocusIfOpenAnswersWhetherTheWindowExists) {
    // No window is labelled settings here, so the answer is false and no focus call is made.
    EXPECT_FALSE(focus_if_open(t.app, "settings"));
    EXPECT_EQ(calls_starting(t.shell, "focus_window"), 0u);
    EXPECT_TRUE(focus_if_open(t.app, "main"));
    EXPECT_EQ(calls_starting(t.shell, "focus_window main"), 1u);
}

TEST_F(Openers, CentringUsesTheMainWindowsScaleOnEveryMonitor) {
    // Replaces main with a window at scale 2 and registers it again.
    t.shell.close_window("main");
    reset_window_registry();
    t.shell.add_window("main", IntRect{}, 2.0);
    register_window_handle(t.app, *t.shell.find_window("main"));
    // The second monitor's area (1920, 0, 2560, 1400) read at scale 2.
    const LogicalPoint p = center_on_cursor_monitor(t.app, 440, 620);
    EXPECT_DOUBLE_EQ(p.x, 960 + (1280 - 440) / 2.0);
    EXPECT_DOUBLE_EQ(p.y, (700 - 620) / 2.0);
}

}  // namespace
}  // namespace pelbo
