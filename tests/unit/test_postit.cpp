/*
 * Tests the note windows, first through pure helpers that read a size or remembered position from
 * a memo object and decide whether a rectangle overlaps a monitor, then through the postit_*
 * commands sent by dispatch_command to a fake shell. The Notes fixture registers the commands once
 * per suite and gives each test one 1920x1080 monitor with a registered main window. Its call
 * helper demands exactly one non-error answer. Each test then reads the fake shell's built
 * windows, recorded calls and sent events to see where notes were placed and what the main page
 * was told.
 */
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/registry.h"
#include "core/router.h"
#include "fake_shell.h"
#include "windows/postit.h"

namespace pelbo {
namespace {

using testkit::calls_starting;
using testkit::log_messages;
using testkit::make_call;
using testkit::TestApp;

TEST(NoteMemoFields, SizeFromNumbersOnlyKeptBetweenTheMinimumAndAnySensibleScreen) {
    struct Case {
        json memo;
        NoteSize want;
    };
    // Only JSON numbers count, so a string width falls back to the default 260. Fractions round to
    // the nearest integer (300.5 to 301, 299.4 to 299). Small values clamp up to the 160 x 140
    // minimum and 1e12 clamps down to 8192. A non-object gives the defaults.
    const Case cases[] = {
        {json::object(), {260, 240}},
        {{{"width", 380}, {"height", 420}}, {380, 420}},
        {{{"width", "300"}, {"height", 300}}, {260, 300}},
        {{{"width", 300.5}, {"height", 299.4}}, {301, 299}},
        {{{"width", 10}, {"height", -5}}, {160, 140}},
        {{{"width", 1e12}, {"height", nullptr}}, {8192, 240}},
        {json::array(), {260, 240}},
    };
    for (const auto& c : cases) EXPECT_EQ(note_size_of(c.memo), c.want) << c.memo.dump();
}

TEST(NoteMemoFields, RememberedPositionNeedsTwoIntegers) {
    struct Case {
        json memo;
        std::optional<IntPoint> want;
    };
    // Both coordinates must be JSON integers, and zero is a valid place. A float, a string, null
    // or a missing key gives no position.
    const Case cases[] = {
        {{{"x", 100}, {"y", -50}}, IntPoint{100, -50}},
        {{{"x", 0}, {"y", 0}}, IntPoint{0, 0}},
        {{{"x", 100.5}, {"y", 20}}, std::nullopt},
        {{{"x", 100}}, std::nullopt},
        {{{"x", "100"}, {"y", 20}}, std::nullopt},
        {{{"x", nullptr}, {"y", 20}}, std::nullopt},
        // Beyond 32 bits: saturated; beyond the signed 64-bit range: not a position.
        {{{"x", int64_t{3000000000}}, {"y", int64_t{-3000000000}}},
         IntPoint{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}},
        {{{"x", std::numeric_limits<uint64_t>::max()}, {"y", 0}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(remembered_note_position(c.memo), c.want) << c.memo.dump();
}

TEST(NoteMemoFields, AWindowReachesAMonitorWhenAnyPartOfItIsOnOne) {
    // Two monitors side by side; the first one's work area is 40 px shorter than its bounds.
    const std::vector<MonitorInfo> two = {MonitorInfo{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0},
                                          MonitorInfo{{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}, 1.0}};
    struct Case {
        IntRect rect;
        bool reaches;
    };
    // Overlap must have positive area. The corner case spans x -250..10 and y -230..10, leaving 10
    // x 10 on screen. A rectangle that only shares an edge, or one with no area, does not count.
    const Case cases[] = {
        {{100, 100, 260, 240}, true},
        {{3000, 900, 260, 240}, true},     // on the second monitor
        {{-250, -230, 260, 240}, true},    // a 10 x 10 corner shows
        {{-260, 100, 260, 240}, false},    // touches the left edge only
        {{3200, 0, 260, 240}, false},      // right of everything
        {{1920, 1024, 260, 240}, false},   // below the second, right of the first
        {{5000, 5000, 0, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reaches_a_monitor(c.rect, two), c.reaches) << c.rect.x << "," << c.rect.y;
    EXPECT_TRUE(reaches_a_monitor(IntRect{99999, 99999, 10, 10}, {})) << "no monitor known: keep the place";
}

class Notes : public ::testing::Test {
protected:
    // Runs once for the whole suite, so every test in it shares the registered commands.
    static void SetUpTestSuite() { register_postit_commands(); }

    // The main window sits at the top right of the only monitor; note placement follows the
    // monitor that holds it.
    void SetUp() override {
        t.shell.set_monitors({MonitorInfo{{0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 1.0}});
        main = t.shell.add_window("main", IntRect{1166, 0, 754, 460});
        register_window_handle(t.app, main);
    }

    // Keys in extra overwrite or add to the base memo, so a test can give a position or size
    // without restating the rest.
    static json memo(const std::string& id, json extra = json::object()) {
        json m = {{"id", id}, {"title", "제목 " + id}, {"html", "<b>" + id + "</b>"}, {"color", "#fae5a0"},
                  {"opacity", 1.0}};
        for (const auto& [k, v] : extra.items()) m[k] = v;
        return m;
    }

    // A call that is not handled, not answered, answered twice or answered with an error fails the
    // test. The "no answer" fallback keeps a missing value from crashing the comparison.
    json call(const std::string& name, json args, const std::string& caller = "main") {
        auto c = make_call(name, std::move(args), caller);
        EXPECT_TRUE(dispatch_command(t.app, c.call)) << name << " from " << caller;
        EXPECT_TRUE(c.reply->wait());
        EXPECT_EQ(c.reply->answer_count(), 1);
        EXPECT_FALSE(c.reply->error()) << *c.reply->error();
        return c.reply->value().value_or(json("no answer"));
    }

    // postit_open answers null in every case, even when nothing opens, so results are read from
    // the shell instead.
    void open(const json& m) { EXPECT_EQ(call("postit_open", {{"memo", m}}), json(nullptr)); }

    // Reports the position in the spec the window was built with, not where it was moved later; a
    // label with no window gives nullopt.
    std::optional<IntPoint> built_at(const std::string& label) const {
        auto w = t.shell.window(label);
        return w ? w->spec.logical_position : std::nullopt;
    }

    std::vector<std::pair<std::string, json>> events() const {
        std::vector<std::pair<std::string, json>> out;
        for (const auto& e : t.shell.events()) out.emplace_back(e.name, e.payload);
        return out;
    }

    TestApp t;
    WindowHandle main;
};

// Worked numbers: the monitor is 1920 wide, so its centre is 960 and a 260-wide note starts at
// 830. The work area is 1050 high, giving y = 350 whatever the note's height. Note b is 380 wide,
// so it starts at 960 - 190, plus one 26 px step.
TEST_F(Notes, NotesOpenCentredOnTheMainWindowsMonitorAndCascadeBy26) {
    open(memo("a"));
    open(memo("b", {{"width", 380}}));
    open(memo("c"));
    // Centred across, a third down the work area; each further note 26 px on.
    EXPECT_EQ(built_at("postit-a"), (IntPoint{960 - 130, 350}));
    EXPECT_EQ(built_at("postit-b"), (IntPoint{960 - 190 + 26, 350 + 26}));
    EXPECT_EQ(built_at("postit-c"), (IntPoint{960 - 130 + 52, 350 + 52}));

    // A note is built hidden and unfocused with no init scripts; the open command shows it
    // afterwards and focuses it once.
    const WindowSpec spec = t.shell.window("postit-b")->spec;
    EXPECT_EQ(spec.page, "postit.html");
    EXPECT_EQ(spec.title, "메모");
    EXPECT_EQ(spec.width, 380);
    EXPECT_EQ(spec.height, 240);
    EXPECT_EQ(spec.min_width, 160);
    EXPECT_EQ(spec.min_height, 140);
    EXPECT_TRUE(spec.always_on_top);
    EXPECT_TRUE(spec.transparent);
    EXPECT_TRUE(spec.resizable);
    EXPECT_FALSE(spec.decorations);
    EXPECT_FALSE(spec.visible);
    EXPECT_FALSE(spec.focused);
    EXPECT_TRUE(spec.init_scripts.empty());
    EXPECT_TRUE(t.shell.window("postit-b")->visible);
    EXPECT_EQ(calls_starting(t.shell, "focus_window postit-b"), 1u);

    // The list event sent last names every open note. The ids are sorted before comparing because
    // the test does not rely on their order.
    auto list = events().back();
    EXPECT_EQ(list.first, "postit:list");
    std::vector<std::string> ids = list.second.get<std::vector<std::string>>();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
}

// At scale 2.0 the 1920 x 1050 physical monitor is 960 x 525 logical, so the centre is 480 and a
// third down is 175. The 26 px step is also logical.
TEST_F(Notes, TheCascadeIsInLogicalPixelsAtTheMainWindowsScale) {
    t.shell.close_window("main");
    // Clears the old registration so the replacement main window, at scale 2.0, is the one the
    // commands find.
    reset_window_registry();
    register_window_handle(t.app, t.shell.add_window("main", IntRect{1166, 0, 754, 460}, 2.0));
    open(memo("a"));
    open(memo("b"));
    EXPECT_EQ(built_at("postit-a"), (IntPoint{480 - 130, 175}));
    EXPECT_EQ(built_at("postit-b"), (IntPoint{480 - 130 + 26, 175 + 26}));
}

// With main closed, notes start at 300,200 and still cascade by 26.
TEST_F(Notes, WithoutAMainWindowNotesStartAtAFixedPointAndNoEventIsSent) {
    t.shell.close_window("main");
    open(memo("a"));
    open(memo("b"));
    EXPECT_EQ(built_at("postit-a"), (IntPoint{300, 200}));
    EXPECT_EQ(built_at("postit-b"), (IntPoint{326, 226}));
    t.shell.move_window("postit-a", IntPoint{7, 8});
    t.shell.close_window("postit-b");
    EXPECT_TRUE(t.shell.events().empty());
    EXPECT_EQ(t.app.state.postit_memos.at("a")["x"], 7) << "the working copy still follows";
}

// A remembered place is applied by a set_position call after the build, and only when
// reaches_a_monitor accepts it. Here the one monitor is 1920 wide, so x 5000 is off, and at
// -300,-300 the 260 x 240 note stays wholly above and left of it.
TEST_F(Notes, ARememberedPlaceIsUsedOnlyWhenSomeOfTheNoteIsOnAMonitor) {
    struct Case {
        json extra;
        bool moved;
        IntPoint at;
    };
    const Case cases[] = {
        {{{"x", 100}, {"y", -50}}, true, {100, -50}},
        {{{"x", -200}, {"y", 10}}, true, {-200, 10}},  // partly on screen: kept
        {{{"x", 100.5}, {"y", 20}}, false, {}},
        {{{"x", 100}}, false, {}},
        {{{"x", 5000}, {"y", 300}}, false, {}},        // the monitor it was on is gone
        {{{"x", -300}, {"y", -300}}, false, {}},
    };
    // A fresh id per case, so no case reopens an earlier note.
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "m" + std::to_string(n++);
        open(memo(id, c.extra));
        const std::string set = "set_position postit-" + id;
        EXPECT_EQ(calls_starting(t.shell, set), c.moved ? 1u : 0u) << c.extra.dump();
        if (c.moved) {
            EXPECT_EQ(calls_starting(t.shell, set + " " + std::to_string(c.at.x) + " " + std::to_string(c.at.y)), 1u);
        }
        // Closed before the next case so only one test note is open at a time.
        t.shell.close_window("postit-" + id);
    }
}

// Opening an id that is already open neither rebuilds nor moves the window and sends no event. It
// only focuses again, which makes two focus calls in all. The stored memo also keeps its first
// title.
TEST_F(Notes, ReopeningAnOpenNoteOnlyFocusesIt) {
    open(memo("a"));
    t.shell.clear_events();
    open(memo("a", {{"title", "newer"}, {"x", 10}, {"y", 10}}));
    EXPECT_EQ(calls_starting(t.shell, "build_window"), 1u);
    EXPECT_EQ(calls_starting(t.shell, "set_position"), 0u);
    EXPECT_EQ(calls_starting(t.shell, "focus_window postit-a"), 2u);
    EXPECT_TRUE(t.shell.events().empty());
    EXPECT_EQ(call("postit_get_data", json::object(), "postit-a")["title"], "제목 a");
}

// A non-object, an object without id, a non-string id and null are each refused before any window
// or working copy exists.
TEST_F(Notes, UnusableMemosOpenNothing) {
    for (const json& m : {json("a"), json::object(), json{{"id", 5}}, json(nullptr)}) open(m);
    EXPECT_EQ(calls_starting(t.shell, "build_window"), 0u);
    EXPECT_TRUE(t.shell.events().empty());
    EXPECT_TRUE(t.app.state.postit_memos.empty());
}

// The memo stays in the working set even though its window failed, so the list still names it.
TEST_F(Notes, AFailedBuildIsLoggedAndStillListed) {
    t.shell.set_builds_succeed(false);
    open(memo("a"));
    EXPECT_EQ(log_messages(t.app), std::vector<std::string>{"창을 만들지 못함: postit-a"});
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0], (std::pair<std::string, json>{"postit:list", json::array({"a"})}));
}

// The move event carries only the id and new coordinates, while the working copy keeps its other
// fields such as html.
TEST_F(Notes, MovesReachTheWorkingCopyAndTheMainPage) {
    open(memo("a"));
    t.shell.clear_events();
    t.shell.move_window("postit-a", IntPoint{640, -12});
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].first, "postit:edited");
    EXPECT_EQ(events()[0].second, (json{{"id", "a"}, {"x", 640}, {"y", -12}}));
    const json data = call("postit_get_data", json::object(), "postit-a");
    EXPECT_EQ(data["x"], 640);
    EXPECT_EQ(data["y"], -12);
    EXPECT_EQ(data["html"], "<b>a</b>");
}

// Closing removes the note from the list first, then reports the closed id, and drops its working
// copy.
TEST_F(Notes, ClosingSendsTheListWithoutTheNoteThenItsId) {
    open(memo("a"));
    open(memo("b"));
    t.shell.clear_events();
    EXPECT_EQ(call("postit_close_id", {{"id", "a"}}), json(nullptr));
    EXPECT_FALSE(t.shell.window("postit-a"));
    const auto sent = events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (std::pair<std::string, json>{"postit:list", json::array({"b"})}));
    EXPECT_EQ(sent[1], (std::pair<std::string, json>{"postit:closed", json("a")}));
    EXPECT_EQ(t.app.state.postit_memos.count("a"), 0u);
    EXPECT_EQ(call("postit_get_data", json::object(), "postit-a"), json(nullptr));

    // Closing a note that is not open does nothing.
    t.shell.clear_events();
    EXPECT_EQ(call("postit_close_id", {{"id", "zz"}}), json(nullptr));
    EXPECT_TRUE(t.shell.events().empty());
}

// An edit merges into the stored memo: fields it omits, such as color, keep their old values. The
// event repeats exactly what was sent.
TEST_F(Notes, ANoteEditsItsOwnMemoAndNoOther) {
    open(memo("a"));
    open(memo("b"));
    t.shell.clear_events();

    const json own = {{"id", "a"}, {"title", "새 제목"}, {"html", "<i>x</i>"}, {"width", 300}};
    EXPECT_EQ(call("postit_edit", {{"data", own}}, "postit-a"), json(nullptr));
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0], (std::pair<std::string, json>{"postit:edited", own}));
    const json a = call("postit_get_data", json::object(), "postit-a");
    EXPECT_EQ(a["title"], "새 제목");
    EXPECT_EQ(a["width"], 300);
    EXPECT_EQ(a["color"], "#fae5a0");

    // Another memo's id, no id, or no object: refused, nothing changes, nothing is sent.
    t.shell.clear_events();
    // Each refusal still answers null, so callers cannot tell it from success.
    for (const json& data : {json{{"id", "b"}, {"title", "hijack"}}, json{{"title", "no id"}}, json{{"id", 7}},
                             json("a"), json(nullptr)})
        EXPECT_EQ(call("postit_edit", {{"data", data}}, "postit-a"), json(nullptr)) << data.dump();
    EXPECT_TRUE(t.shell.events().empty());
    EXPECT_EQ(call("postit_get_data", json::object(), "postit-b")["title"], "제목 b");
    EXPECT_EQ(call("postit_get_data", json::object(), "postit-a")["title"], "새 제목");

    // Only note windows may call it at all.
    auto from_main = make_call("postit_edit", {{"data", own}}, "main");
    EXPECT_FALSE(dispatch_command(t.app, from_main.call));
}

// The memo answered is chosen by the calling window's label; postit-b was never opened, so it gets
// null.
TEST_F(Notes, GetDataAnswersTheCallersOwnMemoOnly) {
    open(memo("a"));
    EXPECT_EQ(call("postit_get_data", json::object(), "postit-a"), memo("a"));
    EXPECT_EQ(call("postit_get_data", json::object(), "postit-b"), json(nullptr));
}

}  // namespace
}  // namespace pelbo
