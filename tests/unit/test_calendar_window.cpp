/*
 * Exercises the calendar note window: first the pure geometry helpers, then a fixture that drives
 * open_cal_postit and the resize gesture against the fake shell. A resize starts with
 * cal_resize_start, which records a per-gesture generation. cal_resize_poll is then called with
 * that generation, the registered window id, the scale and the window's origin, and returns false
 * once the generation is stale or the left button is up. Ending a gesture, either through a poll
 * or through cal_resize_end, writes settings.json, and window work posted by an ended gesture is
 * discarded. cal_threads_running must fall back to zero before each test ends.
 */
#include <chrono>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/json_files.h"
#include "core/registry.h"
#include "fake_shell.h"
#include "windows/calendar.h"

namespace pelbo {
namespace {

using testkit::calls_starting;
using testkit::TestApp;

// NaN is fed to the clamp below, and the expectation is that it lands on the minimum rather than
// passing through.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(CalendarGeometry, SizesClampAndFollowTheCursorInLogicalPixels) {
    EXPECT_EQ(clamp_cal_size(kNaN, 300, 720), 300);
    EXPECT_EQ(clamp_cal_size(100, 300, 720), 300);
    // The range is given per call, so with 430..900 an oversized 2000 becomes 900. Values inside
    // the range, fractions included, come back unchanged.
    EXPECT_EQ(clamp_cal_size(2000, 430, 900), 900);
    EXPECT_EQ(clamp_cal_size(512.5, 300, 720), 512.5);

    struct Case {
        double start;
        int32_t travel;
        double scale;
        double want;
    };
    // The result is start plus travel divided by the scale, then clamped. For example, 360 + 100 /
    // 2.0 = 410. With a scale of 0 or -2 the 40 is not divided, which gives 400.
    const Case cases[] = {
        {360, 1000, 1.0, 720},  // far right stops at the maximum
        {360, -1000, 1.0, 300},  // far left at the minimum
        {360, 100, 2.0, 410},   // physical travel over the scale
        {360, 40, 0.0, 400},    // a scale that is not above 0 reads as 1
        {360, 40, -2.0, 400},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resized_cal_size(c.start, c.travel, c.scale, 300, 720), c.want) << c.travel << " at " << c.scale;
}

TEST(CalendarGeometry, DefaultPlaceChipFrameAndDropPoint) {
    // 780 = (1920 − 360) / 2 and 270 = 1080 / 4. At scale 2 the 3840 x 2160 screen is 1920 x 1080
    // logical, so the place is the same.
    EXPECT_EQ(default_cal_position(IntRect{0, 0, 1920, 1080}, 1.0), (LogicalPoint{780, 270}));
    EXPECT_EQ(default_cal_position(IntRect{0, 0, 3840, 2160}, 2.0), (LogicalPoint{780, 270}));
    // The offset work area fits the same numbers: 2380 = 1920 + (1280 − 360) / 2 and 286 = 40 +
    // 984 / 4.
    EXPECT_EQ(default_cal_position(IntRect{1920, 40, 1280, 984}, 1.0), (LogicalPoint{2380, 286}));
    // Scale 2 with calWidth 360: 720 wide, hanging 360 left of and 48 above the cursor.
    const ChipFrame frame = chip_frame(360, 540, 2.0);
    EXPECT_EQ(frame, (ChipFrame{720, 1080, 360, 48}));
    // The drop point undoes the frame: (1000 − 360) / 2 = 320 and (500 − 48) / 2 = 226.
    EXPECT_EQ(chip_drop_point(IntPoint{1000, 500}, frame, 2.0), (LogicalPoint{320, 226}));
    // At scale 1 the hang is half the width rounded down (361 / 2 → 180) and 24 above.
    EXPECT_EQ(chip_frame(361, 540, 1.0), (ChipFrame{361, 540, 180, 24}));
}

TEST(CalendarGeometry, WindowSpecKeepsTheSizeInsideItsRange) {
    // Width 1000 clamps to the 720 maximum and height 100 to the 430 minimum. The position rounds
    // to the nearest integer, 10.4 → 10 and 20.6 → 21. The last argument shows up as the
    // light-theme flag at the head of the single init script.
    const WindowSpec spec = cal_window_spec(LogicalPoint{10.4, 20.6}, 1000, 100, true);
    EXPECT_EQ(spec.label, "cal-postit");
    EXPECT_EQ(spec.page, "calendar.html");
    EXPECT_EQ(spec.title, "달력");
    EXPECT_EQ(spec.width, 720);
    EXPECT_EQ(spec.height, 430);
    EXPECT_EQ(spec.min_width, 300);
    EXPECT_EQ(spec.max_height, 900);
    EXPECT_EQ(spec.logical_position, (IntPoint{10, 21}));
    EXPECT_TRUE(spec.always_on_top && spec.transparent && spec.resizable && !spec.decorations && !spec.visible);
    ASSERT_EQ(spec.init_scripts.size(), 1u);
    EXPECT_EQ(spec.init_scripts[0].rfind("window.__pelboThemeLight=true;(function(){", 0), 0u);
    EXPECT_NE(spec.init_scripts[0].find("classList.add('mac')"), std::string::npos);
}

// Polls every 10 ms up to 300 times, about three seconds, so a thread that ends shortly after its
// gesture still counts as ended.
bool wait_for_threads(int n) {
    for (int i = 0; i < 300; ++i) {
        if (cal_threads_running() == n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// One 1920 x 1080 screen with "main" docked on the right.
struct CalendarFixture : ::testing::Test {
    TestApp t;

    // The single monitor's work area equals its bounds at scale 1. "main" is registered so the
    // calendar code can find it.
    void SetUp() override {
        t.shell.set_monitors({MonitorInfo{IntRect{0, 0, 1920, 1080}, IntRect{0, 0, 1920, 1080}, 1.0}});
        register_window_handle(t.app, t.shell.add_window("main", IntRect{1166, 0, 754, 460}));
    }
    // Releasing the button lets any running gesture thread end. Posted work is then run at once so
    // nothing queued outlives the test.
    void TearDown() override {
        t.shell.set_left_button(false);
        EXPECT_TRUE(wait_for_threads(0));
        t.shell.set_run_posted_at_once(true);
        t.shell.run_posted();
    }
    std::optional<IntRect> calendar_rect() {
        auto w = t.shell.window("cal-postit");
        return w ? std::optional<IntRect>(w->rect) : std::nullopt;
    }
    // Parsed with exceptions off, so an absent or bad file gives a discarded value instead of
    // throwing.
    json settings_file() {
        std::ifstream in(t.data() / "settings.json");
        return json::parse(in, nullptr, false);
    }
};

TEST_F(CalendarFixture, OpensAtTheGivenOrDefaultPlaceAndOnlyOnce) {
    open_cal_postit(t.app, 100.0, std::nullopt);  // only x: the default place
    auto built = t.shell.window("cal-postit");
    ASSERT_TRUE(built);
    // 780, 270 is the default place on this screen, and 360 is the width before any setting
    // changes.
    EXPECT_EQ(built->spec.logical_position, (IntPoint{780, 270}));
    EXPECT_EQ(built->spec.width, 360);
    EXPECT_TRUE(built->visible);

    open_cal_postit(t.app, 5.0, 6.0);  // open already: brought forward only
    // The second open reached no second build_window, which is how a single window is confirmed.
    EXPECT_EQ(calls_starting(t.shell, "build_window"), 1u);

    t.shell.close_window("cal-postit");
    t.shell.close_window("main");
    // With both windows closed and the width setting at 512, the reopened window takes that width
    // and the place (300, 120).
    with_state(t.app, [](AppState& s) { s.settings.calWidth = 512; });
    open_cal_postit(t.app, std::nullopt, std::nullopt);
    EXPECT_EQ(t.shell.window("cal-postit")->spec.logical_position, (IntPoint{300, 120}));
    EXPECT_EQ(t.shell.window("cal-postit")->spec.width, 512);
}

TEST_F(CalendarFixture, WidthFollowsTheCursorAndEndsWhenTheButtonIsUp) {
    // The window spans x 400..760, so a cursor at x 760 starts on its right edge.
    t.shell.add_window("cal-postit", IntRect{400, 200, 360, 540});
    t.shell.set_cursor(IntPoint{760, 470});
    t.shell.set_left_button(true);
    cal_resize_start(t.app, CalGesture::Width);
    const uint64_t gen = cal_gesture_generation(CalGesture::Width);
    const uint64_t id = register_window_handle(t.app, *t.shell.find_window("cal-postit"));

    t.shell.set_cursor(IntPoint{860, 900});
    // A travel of 860 − 760 = 100 at scale 1 gives 360 + 100 = 460. The cursor's y of 900 plays no
    // part in a width gesture.
    ASSERT_TRUE(cal_resize_poll(t.app, CalGesture::Width, gen, id, 1.0, IntPoint{400, 200}));
    EXPECT_EQ(with_state(t.app, [](AppState& s) { return s.settings.calWidth; }), 460);
    EXPECT_EQ(calendar_rect(), (IntRect{400, 200, 460, 540}));

    // A second start replaces the first: the older generation's polls stop.
    cal_resize_start(t.app, CalGesture::Width);
    const uint64_t newer = cal_gesture_generation(CalGesture::Width);
    // A poll carrying an old generation returns false, which is how a superseded gesture's loop
    // stops.
    EXPECT_FALSE(cal_resize_poll(t.app, CalGesture::Width, gen, id, 1.0, IntPoint{400, 200}));

    // The release never reported by the page: the next poll ends the gesture and saves.
    t.shell.set_left_button(false);
    // The poll sees the button up, returns false and clears both resize flags, and the width
    // reaches settings.json.
    EXPECT_FALSE(cal_resize_poll(t.app, CalGesture::Width, newer, id, 1.0, IntPoint{400, 200}));
    EXPECT_FALSE(with_state(t.app, [](AppState& s) { return s.cal_resizing || s.cal_resize.has_value(); }));
    EXPECT_EQ(settings_file().value("calWidth", 0.0), 460.0);
    EXPECT_TRUE(wait_for_threads(0));
}

TEST_F(CalendarFixture, LateWindowWorkOfAnEndedResizeIsDropped) {
    t.shell.add_window("cal-postit", IntRect{400, 200, 360, 540});
    t.shell.set_cursor(IntPoint{400, 740});
    t.shell.set_left_button(true);
    // From here on, window work is queued until run_posted, so the gesture can end before that
    // work runs.
    t.shell.set_run_posted_at_once(false);
    cal_resize_start(t.app, CalGesture::Height);
    const uint64_t gen = cal_gesture_generation(CalGesture::Height);
    const uint64_t id = register_window_handle(t.app, *t.shell.find_window("cal-postit"));
    t.shell.set_cursor(IntPoint{400, 800});
    // A travel of 800 − 740 = 60 gives height 540 + 60 = 600 in the settings, while the matching
    // window change waits in the queue.
    ASSERT_TRUE(cal_resize_poll(t.app, CalGesture::Height, gen, id, 1.0, IntPoint{400, 200}));
    cal_resize_end(t.app, CalGesture::Height);
    t.shell.run_posted();
    // Because it runs after the end, the queued change is dropped: the window keeps 540 even
    // though calHeight 600 was saved.
    EXPECT_EQ(calendar_rect(), (IntRect{400, 200, 360, 540}));
    EXPECT_EQ(settings_file().value("calHeight", 0.0), 600.0);
}

TEST_F(CalendarFixture, ResizeWithoutTheWindowDoesNothingButItsEndStillSaves) {
    // No "cal-postit" window exists, so the start sets no resize state and starts no thread.
    cal_resize_start(t.app, CalGesture::Width);
    EXPECT_FALSE(with_state(t.app, [](AppState& s) { return s.cal_resizing; }));
    EXPECT_EQ(cal_threads_running(), 0);
    cal_resize_end(t.app, CalGesture::Width);
    EXPECT_TRUE(std::filesystem::exists(t.data() / "settings.json"));
}

}  // namespace
}  // namespace pelbo
