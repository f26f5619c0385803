/*
 * Unit tests for the panel commands, driven through a fake shell that records emitted events,
 * window calls and posted tasks. Each test starts with one 1920 x 1080 monitor and a "main" window
 * whose handle is stored as the app's main window id. Commands are issued through
 * dispatch_command, and the tests check the reply, the app state, the events, the settings file
 * and the debug log. Some commands save settings later on another thread, so tests that trigger
 * them set deferred_saves and teardown waits before the App is destroyed.
 */
#include <chrono>
#include <filesystem>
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
#include "panel/panel_commands.h"

namespace pelbo {
namespace {

using namespace std::chrono_literals;
using testkit::make_call;
using testkit::TestApp;

class PanelCommands : public ::testing::Test {
protected:
    // Registration runs once for the whole suite, not before every test.
    static void SetUpTestSuite() { register_panel_commands(); }

    void SetUp() override {
        // The work area equals the monitor bounds, so spans are cut against a height of 1080
        // pixels.
        t.shell.set_monitors({MonitorInfo{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0}});
        // The window sits flush with the right edge (1166 + 754 = 1920), and its 460-pixel height
        // matches the default span answered by set_view.
        main = t.shell.add_window("main", IntRect{1166, 0, 754, 460});
        // Commands reach the window through this id, so closing the shell's "main" window is how
        // tests make it absent.
        t.app.state.main_window_id = register_window_handle(t.app, main);
    }

    void TearDown() override {
        // A deferred save thread holds the App: let it finish before the App goes.
        if (deferred_saves) {
            // The sleep outlasts the 300 ms save delay; then taking the state mutex blocks until
            // any save thread still holding it lets go.
            std::this_thread::sleep_for(500ms);
            std::lock_guard<std::mutex> lock(t.app.state_mutex);
        }
    }

    struct Answer {
        std::optional<json> value;
        std::optional<std::string> error;
    };

    // Checks that the command was accepted and answered exactly once, then hands back the reply's
    // value or error for the test to inspect.
    Answer call(const std::string& name, json args = json::object()) {
        auto c = make_call(name, std::move(args));
        EXPECT_TRUE(dispatch_command(t.app, c.call)) << name;
        EXPECT_EQ(c.reply->answer_count(), 1) << name;
        return Answer{c.reply->value(), c.reply->error()};
    }

    // For set_content_span, which no page may call.
    Answer call_body(const std::string& name, json args) {
        auto c = make_call(name, args);
        Args decoded;
        // A false return means the args decoded cleanly; the handler is then invoked directly,
        // because dispatch_command refuses this command.
        EXPECT_FALSE(decode_args(*find_command(name), args, decoded));
        registered_command(name)(t.app, c.call, decoded);
        EXPECT_EQ(c.reply->answer_count(), 1) << name;
        return Answer{c.reply->value(), c.reply->error()};
    }

    std::vector<std::pair<std::string, json>> events() const {
        std::vector<std::pair<std::string, json>> out;
        for (const auto& e : t.shell.events()) out.emplace_back(e.name, e.payload);
        return out;
    }
    json event_payload(const std::string& name) const {
        for (const auto& e : t.shell.events())
            if (e.name == name) return e.payload;
        // A missing event yields a string, so any comparison with a number fails instead of the
        // test crashing.
        return json("no such event");
    }
    std::filesystem::path settings_file() const { return t.data() / "settings.json"; }
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::ifstream in(t.data() / "debug.log");
        // Keeps only the text after the first "] ", dropping each line's bracketed prefix so the
        // tests can compare message text alone.
        for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("] ") + 2));
        return lines;
    }
    // Polls every 10 ms until the path exists or the limit runs out; tests use it to wait for a
    // deferred save.
    bool wait_for_file(const std::filesystem::path& p, std::chrono::milliseconds limit = 3s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (std::filesystem::exists(p)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    TestApp t;
    WindowHandle main;
    // Set by tests whose commands start a deferred save, so that TearDown waits for it.
    bool deferred_saves = false;
};

TEST_F(PanelCommands, SetViewRemembersSizesPerViewAndSavesLater) {
    deferred_saves = true;
    Settings& s = t.app.state.settings;
    // The remembered width 900 lies above the 720 maximum, and 100 lies below the 300 minimum.
    s.viewWidths = {{"memo:a", 900}, {"memo:b", 100}};
    s.viewSpans = {{"memo:a", 5000}};

    // A wide remembered width opens at 720; a long span is answered whole
    // while the announced span is cut to 98 % of the 1080-pixel work area.
    Answer a = call("set_view", {{"view", "memo:a"}});
    EXPECT_EQ(a.value->dump(), "[720.0,5000.0]");
    EXPECT_EQ(s.panelWidth, 720);
    EXPECT_EQ(s.contentSpan, 5000);
    EXPECT_EQ(t.app.state.current_view, "memo:a");
    EXPECT_EQ(event_payload("ui:panelCross"), 720.0);
    EXPECT_EQ(event_payload("ui:panelSpan"), 1058.0);
    EXPECT_EQ(t.shell.window("main")->rect.h, 1058);
    EXPECT_FALSE(std::filesystem::exists(settings_file())) << "the save waits 300 ms";
    ASSERT_TRUE(wait_for_file(settings_file()));
    // The file keeps the remembered 900, not the clamped 720 that was applied.
    EXPECT_EQ((*read_json(settings_file()))["viewWidths"]["memo:a"], 900.0);

    // The same view again: null, no re-dock, no save.
    std::this_thread::sleep_for(50ms);
    std::filesystem::remove(settings_file());
    t.shell.clear_events();
    EXPECT_TRUE(call("set_view", {{"view", "memo:a"}}).value->is_null());
    EXPECT_TRUE(t.shell.events().empty());
    // This outlasts the 300 ms save delay, so a pending save would have written the file by now.
    std::this_thread::sleep_for(450ms);
    EXPECT_FALSE(std::filesystem::exists(settings_file()));

    // A narrow width opens at 300; views never resized at 320 x 460.
    EXPECT_EQ(call("set_view", {{"view", "memo:b"}}).value->dump(), "[300.0,460.0]");
    // "search" has no remembered entries, so it gets the defaults.
    EXPECT_EQ(call("set_view", {{"view", "search"}}).value->dump(), "[320.0,460.0]");
    EXPECT_EQ(call("set_view", {{"view", "memo:a"}}).value->dump(), "[720.0,5000.0]");
    // View keys compare byte for byte.
    EXPECT_EQ(call("set_view", {{"view", "memo:A"}}).value->dump(), "[320.0,460.0]");
}

TEST_F(PanelCommands, SetViewAnswersTheCalendarCrossOnAFlatRail) {
    deferred_saves = true;
    t.app.state.settings.side = "top";
    t.app.state.calendar_open = true;
    // With the calendar open on a horizontal side, the answered cross widens to 480, yet the
    // stored panelWidth stays at 320.
    EXPECT_EQ(call("set_view", {{"view", "calendar"}}).value->dump(), "[480.0,460.0]");
    EXPECT_EQ(t.app.state.settings.panelWidth, 320);
}

TEST_F(PanelCommands, WithoutTheMainWindowViewsAndCalendarChangeNothing) {
    t.shell.close_window("main");
    EXPECT_TRUE(call("set_view", {{"view", "memo:a"}}).value->is_null());
    // The current view keeps its default "memo".
    EXPECT_EQ(t.app.state.current_view, "memo");
    EXPECT_TRUE(call("set_calendar_open", {{"open", true}}).value->is_null());
    EXPECT_FALSE(t.app.state.calendar_open);
    EXPECT_TRUE(call_body("set_content_span", {{"span", 700}}).value->is_null());
    // 300 is the default content span, so the 700 was never stored.
    EXPECT_EQ(t.app.state.settings.contentSpan, 300);
    // The rail extent is still stored, only nothing is laid out.
    call("set_rail_extent", {{"px", 640}});
    EXPECT_EQ(t.app.state.rail_extent, 640);
    EXPECT_TRUE(t.shell.events().empty());
}

TEST(ViewSizes, RememberedValuesAreClampedAndNaNFallsToTheMinimum) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::unordered_map<std::string, double> m = {{"a", 900}, {"b", 100}, {"c", 512.5}, {"n", nan}};
    // Widths clamp to [300, 720]: 900 becomes 720 and 100 becomes 300, while 512.5 passes
    // unchanged.
    EXPECT_EQ(view_width_for(m, "a"), 720);
    EXPECT_EQ(view_width_for(m, "b"), 300);
    EXPECT_EQ(view_width_for(m, "c"), 512.5);
    EXPECT_EQ(view_width_for(m, "n"), 300);
    EXPECT_EQ(view_width_for(m, "none"), 320);
    // Spans only have a floor of 300, so 900 passes unchanged, unlike the width.
    EXPECT_EQ(view_span_for(m, "a"), 900);
    EXPECT_EQ(view_span_for(m, "b"), 300);
    EXPECT_EQ(view_span_for(m, "n"), 300);
    EXPECT_EQ(view_span_for(m, "none"), 460);
    // A NaN span is written as null, since JSON has no NaN.
    EXPECT_EQ(panel_size_answer(320, nan).dump(), "[320.0,null]");
}

TEST_F(PanelCommands, PanelCrossAnswersTheCurrentSizeWithTheSpanRaised) {
    t.app.state.settings.contentSpan = 120;
    // The stored span of 120 is answered as 300, the minimum.
    EXPECT_EQ(call("panel_cross").value->dump(), "[320.0,300.0]");
    t.app.state.settings.side = "bottom";
    t.app.state.calendar_open = true;
    t.app.state.settings.contentSpan = 777;
    EXPECT_EQ(call("panel_cross").value->dump(), "[480.0,777.0]");
}

TEST_F(PanelCommands, SetPanelSpanStoresAtLeast300ForTheViewAndSavesAtOnce) {
    t.app.state.current_view = "memo:x";
    // The span 250 is raised to 300, stored under the current view "memo:x" and saved at once, so
    // the file exists as soon as the call returns.
    EXPECT_TRUE(call("set_panel_span", {{"span", 250}}).value->is_null());
    EXPECT_EQ(t.app.state.settings.contentSpan, 300);
    EXPECT_EQ(t.app.state.settings.viewSpans.at("memo:x"), 300);
    EXPECT_EQ(event_payload("ui:panelSpan"), 300.0);
    ASSERT_TRUE(std::filesystem::exists(settings_file()));
    EXPECT_EQ((*read_json(settings_file()))["viewSpans"]["memo:x"], 300.0);

    // Without "main" nothing changes, but the record is still written.
    std::filesystem::remove(settings_file());
    t.shell.close_window("main");
    call("set_panel_span", {{"span", 800}});
    EXPECT_EQ(t.app.state.settings.contentSpan, 300);
    EXPECT_TRUE(std::filesystem::exists(settings_file()));
}

TEST_F(PanelCommands, SetContentSpanIsBlockedWhileResizingAndNotRedockedWhileDragging) {
    t.app.state.span_resizing = true;
    // While the span is being resized, the call is only logged as BLOCKED, and nothing is stored
    // or emitted.
    call_body("set_content_span", {{"span", 412.5}});
    EXPECT_EQ(t.app.state.settings.contentSpan, 300);
    EXPECT_TRUE(t.shell.events().empty());

    t.app.state.span_resizing = false;
    t.app.state.window_dragging = true;
    call_body("set_content_span", {{"span", 250}});
    EXPECT_EQ(t.app.state.settings.contentSpan, 250) << "stored without a clamp";
    EXPECT_TRUE(t.shell.events().empty());

    t.app.state.window_dragging = false;
    call_body("set_content_span", {{"span", 700}});
    EXPECT_EQ(event_payload("ui:panelSpan"), 700.0);
    // Unlike set_panel_span, nothing is remembered per view and nothing is saved.
    EXPECT_TRUE(t.app.state.settings.viewSpans.empty());
    EXPECT_FALSE(std::filesystem::exists(settings_file()));

    EXPECT_EQ(log(), (std::vector<std::string>{"set_content_span BLOCKED (resizing) span=412.5",
                                               "set_content_span applied span=250",
                                               "set_content_span applied span=700"}));
    // No page may call it.
    auto c = make_call("set_content_span", {{"span", 1}});
    EXPECT_FALSE(dispatch_command(t.app, c.call));
}

TEST_F(PanelCommands, OffsetIsNeverBelowZeroAndLaysNothingOut) {
    // -20 is raised to 0; fractions such as 35.5 are kept as they are.
    call("set_panel_offset", {{"px", -20}});
    EXPECT_EQ(t.app.state.panel_offset, 0);
    call("set_panel_offset", {{"px", 35.5}});
    EXPECT_EQ(t.app.state.panel_offset, 35.5);
    EXPECT_TRUE(t.shell.events().empty());
    EXPECT_TRUE(t.shell.calls().empty());
}

TEST_F(PanelCommands, RailExtentChangesOfHalfAPixelOrMoreRedock) {
    // Starting from 300, a change of 0.4 is dropped entirely: not stored and not laid out.
    call("set_rail_extent", {{"px", 300.4}});
    EXPECT_EQ(t.app.state.rail_extent, 300);
    EXPECT_TRUE(t.shell.events().empty());

    call("set_rail_extent", {{"px", 300.5}});
    EXPECT_EQ(t.app.state.rail_extent, 300.5);
    // A change of 0.5 is stored and triggers a re-dock, which emits three events.
    EXPECT_EQ(t.shell.events().size(), 3u);

    // Stored but not laid out while a gesture runs.
    for (bool AppState::*flag : {&AppState::window_dragging, &AppState::panel_resizing, &AppState::span_resizing}) {
        t.shell.clear_events();
        t.app.state.*flag = true;
        call("set_rail_extent", {{"px", t.app.state.rail_extent + 100}});
        EXPECT_TRUE(t.shell.events().empty());
        t.app.state.*flag = false;
    }
    EXPECT_EQ(t.app.state.rail_extent, 600.5);

    // A rail longer than the panel makes the window longer.
    t.app.state.settings.contentSpan = 460;
    call("set_rail_extent", {{"px", 900}});
    // A span of 460 is shorter than the 900 rail, so the rail sets the window height.
    EXPECT_EQ(t.shell.window("main")->rect.h, 900);
}

TEST_F(PanelCommands, PanelOpenStartsThe550MsGuard) {
    // A fixed time point well past the clock epoch keeps the offsets exact.
    const auto t0 = std::chrono::steady_clock::time_point{} + 1000h;
    report_panel_open(t.app, true, t0);
    EXPECT_TRUE(t.app.state.panel_open);
    ASSERT_TRUE(t.app.state.panel_toggle_guard);
    EXPECT_EQ(*t.app.state.panel_toggle_guard, t0 + 550ms);
    EXPECT_TRUE(panel_toggle_guard_active(t.app.state, t0 + 549ms));
    // The guard's end is exclusive: at 549 ms it is active, and at 550 ms it is not.
    EXPECT_FALSE(panel_toggle_guard_active(t.app.state, t0 + 550ms));

    // Every report restarts it, also one that changes nothing.
    report_panel_open(t.app, true, t0 + 2s);
    EXPECT_TRUE(panel_toggle_guard_active(t.app.state, t0 + 2s + 549ms));

    AppState fresh;
    // A state with no guard set is never guarded.
    EXPECT_FALSE(panel_toggle_guard_active(fresh, t0));

    // Through the command: the monotonic clock now, no layout, no save.
    const auto before = std::chrono::steady_clock::now();
    call("set_panel_open", {{"open", false}});
    EXPECT_FALSE(t.app.state.panel_open);
    // The guard is bounded by the clock read before and after the call, since the command uses
    // now().
    EXPECT_GE(*t.app.state.panel_toggle_guard, before + 550ms);
    EXPECT_LE(*t.app.state.panel_toggle_guard, std::chrono::steady_clock::now() + 550ms);
    EXPECT_TRUE(t.shell.events().empty());
    // The log also records the two direct report_panel_open calls, so reports through either path
    // are logged alike.
    EXPECT_EQ(log(), (std::vector<std::string>{"set_panel_open open=true", "set_panel_open open=true",
                                               "set_panel_open open=false"}));
}

TEST_F(PanelCommands, CalendarCrossOnEverySide) {
    struct Case {
        const char* side;
        double cross;
    };
    // The side is matched case-sensitively: "RIGHT" is not treated as "right" and gets the
    // horizontal 480 cross.
    const Case cases[] = {{"right", 320}, {"left", 320}, {"top", 480}, {"bottom", 480}, {"RIGHT", 480}};
    for (const auto& c : cases) {
        t.app.state.settings.side = c.side;
        t.shell.clear_events();
        call("set_calendar_open", {{"open", true}});
        EXPECT_TRUE(t.app.state.calendar_open);
        EXPECT_EQ(event_payload("ui:panelCross"), c.cross) << c.side;
        t.shell.clear_events();
        call("set_calendar_open", {{"open", false}});
        // Closing the calendar always answers the default cross of 320.
        EXPECT_EQ(event_payload("ui:panelCross"), 320.0) << c.side;
    }
    // The window keeps room for the widest panel whatever the cross.
    EXPECT_EQ(t.shell.window("main")->rect.w, 754);

    // Stored, not laid out, while the width is being resized.
    t.shell.clear_events();
    t.app.state.panel_resizing = true;
    call("set_calendar_open", {{"open", true}});
    EXPECT_TRUE(t.app.state.calendar_open);
    EXPECT_TRUE(t.shell.events().empty());
}

TEST_F(PanelCommands, ReportsOfToastSideAndPassThrough) {
    t.app.state.settings.side = "Top";
    // The stored side is returned exactly as stored, mixed case included.
    EXPECT_EQ(*call("current_side").value, "Top");

    call("set_toast_open", {{"on", true}});
    EXPECT_TRUE(t.app.state.toast_open);
    call("set_toast_open", {{"on", false}});
    EXPECT_FALSE(t.app.state.toast_open);

    // The page's own pass-through estimate is accepted and has no effect.
    t.app.state.click_through = true;
    EXPECT_TRUE(call("set_ignore_mouse", {{"on", false}}).value->is_null());
    // click_through stays true and no window call is made.
    EXPECT_EQ(t.app.state.click_through, true);
    EXPECT_TRUE(t.shell.calls().empty());
}

TEST_F(PanelCommands, TabDragTurnsPassThroughOffAtOnceAndReadiesThePeelCard) {
    // Posted tasks are queued rather than run, so the test can observe the state before the window
    // changes.
    t.shell.set_run_posted_at_once(false);
    t.app.state.click_through = true;
    call("set_tab_dragging", {{"on", true}});
    EXPECT_TRUE(t.app.state.tab_dragging);
    EXPECT_EQ(t.app.state.click_through, false) << "stored before the window changes";
    EXPECT_TRUE(t.shell.calls().empty());
    // The press posts exactly one task; run_posted runs it and returns how many ran.
    EXPECT_EQ(t.shell.run_posted(), 1u);
    // The first press on a tab builds the card a peel shows; later ones reuse it.
    EXPECT_EQ(t.shell.calls(),
              (std::vector<std::string>{"set_ignore_cursor_events main false", "build_window peel"}));
    call("set_tab_dragging", {{"on", true}});
    // A second press posts one task that only turns pass-through off, because the peel card
    // already exists.
    EXPECT_EQ(t.shell.run_posted(), 1u);
    EXPECT_EQ(t.shell.calls().back(), "set_ignore_cursor_events main false");
    ASSERT_TRUE(t.shell.window("peel"));
    // The peel card is built hidden.
    EXPECT_FALSE(t.shell.window("peel")->visible);

    // The end of the drag leaves the pass-through to the next poll.
    t.app.state.click_through = true;
    call("set_tab_dragging", {{"on", false}});
    EXPECT_FALSE(t.app.state.tab_dragging);
    EXPECT_EQ(t.app.state.click_through, true);
    // Ending the drag posts nothing and leaves click_through as it was.
    EXPECT_EQ(t.shell.run_posted(), 0u);
}

TEST_F(PanelCommands, MistypedArgumentsAreRejectedBeforeAnythingRuns) {
    Answer a = call("set_view", {{"view", 5}});
    // The error names both the key and the command, and the handler never runs, so current_view
    // keeps its default.
    EXPECT_EQ(a.error, "invalid args `view` for command `set_view`: expected a string");
    EXPECT_EQ(t.app.state.current_view, "memo");
    a = call("set_panel_offset", json::object());
    EXPECT_EQ(a.error, "invalid args `px` for command `set_panel_offset`: missing key");
    a = call("set_panel_open", {{"open", "yes"}});
    EXPECT_TRUE(a.error);
    // No guard is started, which shows that set_panel_open's handler did not run.
    EXPECT_FALSE(t.app.state.panel_toggle_guard);
}

}  // namespace
}  // namespace pelbo
