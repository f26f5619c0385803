/*
 * Unit tests for peeling a memo tab off the docked panel into a floating card window. Table tests
 * fix the card geometry, with its size and grab point scaled from the memo and defaults for
 * missing sizes. The PeelSteps fixture feeds peel_step one pointer sample at a time to show when a
 * drag arms, cancels back over the rail or drops. The PeelFixture runs the commands on the faked
 * shell with main docked right and a peel window already added, watching rectangles, sent events
 * and state through start, follow, drop, cancel, takeover and bad input.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/registry.h"
#include "core/router.h"
#include "fake_shell.h"
#include "panel/peel.h"

namespace pelbo {
namespace {

using testkit::TestApp;

TEST(PeelRules, CardSizeAndGrabPoint) {
    const json memo = {{"id", "a"}, {"width", 260}, {"height", 240}};
    struct Case {
        const char* what;
        double scale;
        const char* side;
        json memo;
        int32_t w, h, gx, gy;
    };
    const Case cases[] = {
        {"scale 2 on the right: the grab point in the top-right corner", 2.0, "right", memo, 520, 480, 480, 38},
        {"scale 0.25 counts as 0.5", 0.25, "left", memo, 130, 120, 10, 9},
        {"a width given as text gets the default", 1.0, "top", {{"id", "a"}, {"width", "300"}, {"height", 100.5}},
         260, 100, 20, 19},
        {"bottom: the grab point near the card's bottom", 1.5, "bottom", memo, 390, 360, 30, 360 - 28},
        {"no size at all", std::nan(""), "left", json::object(), 130, 120, 10, 9},
    };
    // Size is memo size × scale, with 0.25 and NaN counted as 0.5, and missing or non-number sizes
    // taken as 260 × 240. The grab point is trunc(20 × scale) in from the right edge when docked
    // right and from the left otherwise, and trunc(19 × scale) from the top, or from the bottom
    // when docked at the bottom. At scale 2 right that is 520 − 40 = 480 and 38; at 1.5 bottom it
    // is 360 − 28 = 332.
    for (const auto& c : cases) {
        const PeelGeometry g = peel_geometry(c.scale, c.side, 1.0, c.memo);
        EXPECT_EQ((std::vector<int32_t>{g.w, g.h, g.gx, g.gy}), (std::vector<int32_t>{c.w, c.h, c.gx, c.gy})) << c.what;
    }
    const PeelGeometry g = peel_geometry(2.0, "right", 1.0, memo);
    // The rail thresholds at scale 2 that PeelSteps below relies on.
    EXPECT_EQ(g.near, 68);
    EXPECT_EQ(g.far, 76);
    EXPECT_EQ(g.back, 16);
}

// Right-docked, main's rectangle ending at x 3000, at scale 2.
struct PeelSteps : ::testing::Test {
    PeelGeometry g = peel_geometry(2.0, "right", 1.0, json::object());
    // Main's right edge is 1492 + 1508 = 3000, so R in the comments below is 3000 − x.
    std::optional<IntRect> main = IntRect{1492, 0, 1508, 1000};
    // State peel_step carries from poll to poll, including armed; each call to at() is one poll.
    PeelTrack track;

    PeelStep at(int32_t x, bool down = true, int32_t y = 500) {
        return peel_step(track, g, "right", main, IntPoint{x, y}, down);
    }
};

TEST_F(PeelSteps, ArmedFarAwayThenBackOverTheRailCancels) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(at(2900), PeelStep::Move);  // before poll 5 nothing arms
    EXPECT_FALSE(track.armed);
    EXPECT_EQ(at(2930), PeelStep::Move);  // R 70: past the rail but within far: keeps its value
    EXPECT_FALSE(track.armed);
    EXPECT_EQ(at(2900), PeelStep::Move);  // R 100 > far, from poll 5: armed
    EXPECT_TRUE(track.armed);
    EXPECT_EQ(at(2930), PeelStep::Move);
    EXPECT_TRUE(track.armed);
    // Armed, R 10 is under near (68) within main's height, so the poll cancels.
    EXPECT_EQ(at(2990), PeelStep::Cancel);  // R 10 over the rail
}

TEST_F(PeelSteps, MovingBackWhileStillOverTheRailCancelsOnlyFromPollFive) {
    EXPECT_EQ(at(2940), PeelStep::Move);  // R 60
    EXPECT_EQ(at(2956), PeelStep::Move);  // R 44 at poll 2: 60 - 44 = 16, too early
    EXPECT_EQ(at(2940), PeelStep::Move);
    EXPECT_EQ(at(2940), PeelStep::Move);
    // R fell from 60 to 44, a pull-back of 16 (back) while over the rail. At poll 2 it only moved;
    // at poll 5 it cancels without being armed.
    EXPECT_EQ(at(2956), PeelStep::Cancel);  // poll 5
}

TEST_F(PeelSteps, ReleaseDropsButACancelWinsTheSamePoll) {
    // Button up while unarmed and away from the rail is a plain drop.
    EXPECT_EQ(at(2900, false), PeelStep::Drop);
    PeelTrack other;
    track = other;
    for (int i = 0; i < 5; ++i) at(3100);  // beyond the screen edge (R < 0) from poll 5 arms
    EXPECT_TRUE(track.armed);
    // This poll sees both the release and the rail, and cancel is returned.
    EXPECT_EQ(at(2990, false), PeelStep::Cancel);
}

TEST_F(PeelSteps, OutsideTheExtentOrWithoutARectangleNeverCancels) {
    for (int i = 0; i < 6; ++i) at(2900);
    // y 1200 lies below main's 0 to 1000, so even an armed track only moves.
    EXPECT_EQ(at(2990, true, 1200), PeelStep::Move);  // below main: not over the rail
    // Without main's rectangle there is no rail: moves stay moves and a release drops.
    main.reset();
    EXPECT_EQ(at(2990), PeelStep::Move);
    EXPECT_EQ(at(2990, false), PeelStep::Drop);
}

// Up to 400 checks 5 ms apart, about two seconds, for changes the peel thread makes.
bool wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 400; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

struct PeelFixture : ::testing::Test {
    TestApp t;

    void SetUp() override {
        // A scale 1 screen with main docked right and ending at 1920, so R there is 1920 − x.
        t.shell.set_monitors({MonitorInfo{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0}});
        auto main = t.shell.add_window("main", IntRect{1920 - 754, 0, 754, 600});
        t.shell.add_window("peel", IntRect{}, 1.0, false);
        const uint64_t id = register_window_handle(t.app, main);
        with_state(t.app, [&](AppState& s) { s.main_window_id = id; });
        register_peel_commands();
    }
    void TearDown() override {
        t.shell.set_left_button(false);
        // Once the button is released, every peel thread must finish before the next test.
        EXPECT_TRUE(wait_for([] { return peel_threads_running() == 0; }));
    }
    std::vector<std::string> names() { return t.shell.event_names(); }
    std::optional<testkit::SentEvent> event(const std::string& name) {
        for (const auto& e : t.shell.events())
            if (e.name == name) return e;
        return std::nullopt;
    }
};

TEST_F(PeelFixture, StartShowsTheCardUnderThePointerAndADropReportsItsPlace) {
    t.shell.set_cursor(IntPoint{1900, 100});
    t.shell.set_left_button(true);
    auto call = testkit::make_call("tab_peel_start",
                                   {{"memo", {{"id", "m1"}, {"title", "장보기"}, {"width", 300}, {"height", 200}, {"side", "x"}}}});
    ASSERT_TRUE(dispatch_command(t.app, call.call));
    EXPECT_EQ(call.reply->value(), std::optional<json>(json(nullptr)));
    const auto peel = t.shell.window("peel");
    EXPECT_TRUE(peel->visible);
    // The card takes the memo's 300 × 200 at scale 1. It is placed so the grab point (300 − 20 =
    // 280, 19) lies under the pointer at {1900, 100}.
    EXPECT_EQ(peel->rect, (IntRect{1900 - 280, 100 - 19, 300, 200}));
    EXPECT_TRUE(with_state(t.app, [](AppState& s) { return s.top_paused; }));
    // The memo is passed on with its side text "x" replaced by "right".
    const json data = {{"id", "m1"}, {"title", "장보기"}, {"width", 300}, {"height", 200}, {"side", "right"}};
    EXPECT_EQ(event("peel:data")->payload, data);
    // The card window asks for the same data under its own label.
    auto ask = testkit::make_call("peel_get_data", json::object(), "peel");
    ASSERT_TRUE(dispatch_command(t.app, ask.call));
    EXPECT_EQ(ask.reply->value(), std::optional<json>(data));

    // Away from the rail, the card follows; then the button comes up.
    t.shell.set_cursor(IntPoint{900, 300});
    // The card follows the pointer: 900 − 280 = 620.
    ASSERT_TRUE(wait_for([&] { return t.shell.window("peel")->rect.x == 900 - 280; }));
    t.shell.set_left_button(false);
    ASSERT_TRUE(wait_for([&] { return event("peel:end").has_value(); }));
    // The drop reports the card's top-left: 900 − 280 = 620 and 300 − 19 = 281.
    EXPECT_EQ(event("tab:peel-drop")->payload, json({{"id", "m1"}, {"x", 620}, {"y", 281}}));
    const auto after = names();
    // The drop must reach the page before peel:end.
    EXPECT_LT(std::find(after.begin(), after.end(), "tab:peel-drop"), std::find(after.begin(), after.end(), "peel:end"));
    EXPECT_FALSE(t.shell.window("peel")->visible);
    // After the drop, the held memo is cleared and top_paused is lifted.
    const AppState s = with_state(t.app, [](AppState& st) { return st; });
    EXPECT_FALSE(s.peel_data.has_value());
    EXPECT_FALSE(s.top_paused);
    EXPECT_EQ(event("tab:peel-cancel"), std::nullopt);
}

TEST_F(PeelFixture, BackOverTheRailCancelsAndTheReleaseEndsTheTabDrag) {
    // R starts at 1920 − 1700 = 220, far from the rail.
    t.shell.set_cursor(IntPoint{1700, 100});
    t.shell.set_left_button(true);
    tab_peel_start(t.app, {{"id", "m2"}});
    ASSERT_TRUE(wait_for([&] { return t.shell.window("peel")->rect.x != 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // past poll 5, armed far from the rail
    // R 10 is over the rail, so the cancel hides the card at once.
    t.shell.set_cursor(IntPoint{1910, 100});
    ASSERT_TRUE(wait_for([&] { return event("tab:peel-cancel").has_value(); }));
    EXPECT_FALSE(t.shell.window("peel")->visible);
    EXPECT_FALSE(event("tab:drag-end").has_value());  // the button is still down
    // Only the release sends tab:drag-end with the memo id, and no drop is reported.
    t.shell.set_left_button(false);
    ASSERT_TRUE(wait_for([&] { return event("tab:drag-end").has_value(); }));
    EXPECT_EQ(event("tab:drag-end")->payload, json({{"id", "m2"}}));
    EXPECT_FALSE(event("tab:peel-drop").has_value());
}

TEST_F(PeelFixture, ASecondPeelTakesOverAndTheFirstSaysNothing) {
    t.shell.set_cursor(IntPoint{1000, 100});
    t.shell.set_left_button(true);
    tab_peel_start(t.app, {{"id", "first"}});
    // The second start takes over the first's thread, leaving one running.
    tab_peel_start(t.app, {{"id", "second"}});
    ASSERT_TRUE(wait_for([] { return peel_threads_running() == 1; }));
    t.shell.set_left_button(false);
    ASSERT_TRUE(wait_for([&] { return event("peel:end").has_value(); }));
    // Exactly one drop arrives, and it carries the second memo's id.
    size_t drops = 0;
    for (const auto& e : t.shell.events())
        if (e.name == "tab:peel-drop") {
            ++drops;
            EXPECT_EQ(e.payload["id"], "second");
        }
    EXPECT_EQ(drops, 1u);
}

TEST_F(PeelFixture, UnusableMemoOrACardThatCannotBeBuiltChangesNothing) {
    // A bare string, a numeric id and an object without an id are all refused before anything is
    // shown.
    for (const json& memo : {json("m"), json({{"id", 5}}), json::object()}) tab_peel_start(t.app, memo);
    t.shell.close_window("peel");
    // With the card window closed and builds failing, a valid memo tries one build and then leaves
    // every state unchanged.
    t.shell.set_builds_succeed(false);
    tab_peel_start(t.app, {{"id", "m"}});
    EXPECT_EQ(calls_starting(t.shell, "build_window peel"), 1u) << "a missing card is built at first";
    EXPECT_TRUE(t.shell.events().empty());
    EXPECT_EQ(peel_threads_running(), 0);
    EXPECT_FALSE(with_state(t.app, [](AppState& s) { return s.peel_data.has_value() || s.top_paused; }));
    // No held memo, so the card's data request gets null.
    EXPECT_EQ(peel_get_data(t.app), json(nullptr));
}

}  // namespace
}  // namespace pelbo
