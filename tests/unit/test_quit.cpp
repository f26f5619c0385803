// Quitting asks the main page to save first and ends the program at the
// latest 1.5 s later; without a main window it ends at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/app.h"
#include "core/router.h"
#include "fake_shell.h"
#include "services/quit.h"
#include "windows/postit.h"

namespace pelbo {
namespace {

using namespace std::chrono_literals;
using testkit::TestApp;

class Quit : public ::testing::Test {
protected:
    void SetUp() override {
        register_quit_commands();
        register_postit_commands();
    }
    TestApp t;
};

TEST_F(Quit, WithoutAMainWindowTheProgramEndsAtOnce) {
    quit_with_flush(t.app);
    EXPECT_EQ(t.shell.end_requests(), 1);
    EXPECT_TRUE(t.shell.events().empty());
}

TEST_F(Quit, ThePageIsAskedToSaveAndTheTimerEndsTheProgramAnyway) {
    t.shell.add_window("main");
    t.shell.add_window("settings");
    auto quit = testkit::make_call("quit_app", json::object(), "settings");
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(dispatch_command(t.app, quit.call));
    EXPECT_EQ(quit.reply->value(), std::optional<json>(nullptr));
    ASSERT_EQ(t.shell.event_names(), std::vector<std::string>{"app:flush-save"});
    EXPECT_TRUE(t.shell.events()[0].payload.is_null());

    // Still running while the page may save...
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(t.shell.end_requests(), 0);
    // ...and ended once the wait is over, whatever the page did.
    while (t.shell.end_requests() == 0 && std::chrono::steady_clock::now() - asked < 5s)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(t.shell.end_requests(), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, kQuitFlushWait);
}

TEST_F(Quit, OpenNotesHandOverTheirTextBeforeTheMainPageSaves) {
    t.shell.add_window("main");
    for (const char* id : {"a", "b"}) {
        t.shell.add_window(note_label(id));
        with_state(t.app, [&](AppState& s) { s.postit_memos[id] = json{{"id", id}}; });
    }
    // A note whose window could not be built is not waited for.
    with_state(t.app, [](AppState& s) { s.postit_memos["gone"] = json{{"id", "gone"}}; });
    quit_with_flush(t.app);
    ASSERT_EQ(t.shell.event_names(), std::vector<std::string>{"postit:flush"});

    auto edit = testkit::make_call("postit_edit", json{{"data", {{"id", "a"}, {"html", "last"}}}}, "postit-a");
    ASSERT_TRUE(dispatch_command(t.app, edit.call));
    auto a_done = testkit::make_call("postit_flushed", json::object(), "postit-a");
    ASSERT_TRUE(dispatch_command(t.app, a_done.call));
    // The main page may not save yet: "b" has not answered.
    EXPECT_EQ(t.shell.event_names(), (std::vector<std::string>{"postit:flush", "postit:edited"}));
    auto b_done = testkit::make_call("postit_flushed", json::object(), "postit-b");
    ASSERT_TRUE(dispatch_command(t.app, b_done.call));
    EXPECT_EQ(t.shell.event_names(), (std::vector<std::string>{"postit:flush", "postit:edited", "app:flush-save"}));
    // Answers after that change nothing; the main page's confirmation ends the program.
    auto again = testkit::make_call("postit_flushed", json::object(), "postit-b");
    ASSERT_TRUE(dispatch_command(t.app, again.call));
    EXPECT_EQ(t.shell.event_names().size(), 3u);
}

TEST_F(Quit, ANoteThatNeverAnswersDelaysTheSaveOnlyBriefly) {
    t.shell.add_window("main");
    t.shell.add_window(note_label("a"));
    with_state(t.app, [](AppState& s) { s.postit_memos["a"] = json{{"id", "a"}}; });
    const auto asked = std::chrono::steady_clock::now();
    quit_with_flush(t.app);
    while (t.shell.event_names().size() < 2 && std::chrono::steady_clock::now() - asked < 3s)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(t.shell.event_names(), (std::vector<std::string>{"postit:flush", "app:flush-save"}));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, kNoteFlushWait);
    EXPECT_LT(kNoteFlushWait * 2, kQuitFlushWait);
}

TEST_F(Quit, ThePagesConfirmationEndsTheProgram) {
    auto confirm = testkit::make_call("quit_confirm");
    ASSERT_TRUE(dispatch_command(t.app, confirm.call));
    EXPECT_EQ(confirm.reply->value(), std::optional<json>(nullptr));
    EXPECT_EQ(t.shell.end_requests(), 1);
    // Only the main page confirms.
    auto from_note = testkit::make_call("quit_confirm", json::object(), "postit-a");
    EXPECT_FALSE(dispatch_command(t.app, from_note.call));
}

TEST_F(Quit, SavingNativeStateNeverWaitsLongForTheStateLock) {
    const fs::path settings = store_file_path(t.app, "settings");
    {
        std::unique_lock<std::mutex> held(t.app.state_mutex);
        const auto started = std::chrono::steady_clock::now();
        std::thread saver([&] { save_native_state(t.app); });
        saver.join();  // gives up while the lock stays held
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
        EXPECT_FALSE(fs::exists(settings));
    }
    with_state(t.app, [](AppState& s) { s.settings.side = "left"; });
    save_native_state(t.app);
    EXPECT_EQ(read_json(settings).value_or(json())["side"], "left");
}

}  // namespace
}  // namespace pelbo
