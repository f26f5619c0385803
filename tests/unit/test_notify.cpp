// The notify command: what reaches the notification sender, in which form
// and order, and that the page and the main window never wait for it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/router.h"
#include "fake_shell.h"
#include "services/notify.h"

namespace pelbo {
namespace {

using namespace testkit;

// With markup on, the characters & < > ' and " become entities. With it off, the text passes
// through unchanged. Text without those characters, commas included, is the same either way.
TEST(NotificationBody, EscapesMarkupOnlyForServersThatReadIt) {
    struct Case {
        std::string text;
        std::string for_markup;
    } cases[] = {
        {"장보기", "장보기"},
        {"<b>굵게</b> & 'x' \"y\"", "&lt;b&gt;굵게&lt;/b&gt; &amp; &apos;x&apos; &quot;y&quot;"},
        {"a, b 외", "a, b 외"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(notification_body(c.text, true), c.for_markup);
        EXPECT_EQ(notification_body(c.text, false), c.text);
    }
}

// A sender that records what it was given; the first call waits until the
// test lets it go, like a server that is slow to answer.
class RecordingSender {
public:
    // Each call blocks on released_ until release() sets open_, then records "summary|body" and
    // wakes wait_for. The captured answer is returned as the sender's result: empty in the first
    // test, and a text the second test expects to find in the log.
    NotificationSender sender(std::string answer) {
        return [this, answer](const std::string& summary, const std::string& body) {
            std::unique_lock<std::mutex> lock(mutex_);
            released_.wait(lock, [&] { return open_; });
            shown_.push_back(summary + "|" + body);
            changed_.notify_all();
            return answer;
        };
    }
    // Opens the gate for all waiting and later calls. open_ is never set back to false.
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        released_.notify_all();
    }
    // Waits at most five seconds for n records and returns whatever is there, so a shortfall shows
    // as a mismatch instead of a hang.
    std::vector<std::string> wait_for(size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return shown_.size() >= n; });
        return shown_;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_, changed_;
    bool open_ = false;
    std::vector<std::string> shown_;
};

TEST(NotifyCommand, AnswersAtOnceShowsTheMainWindowAndNotifiesInOrder) {
    TestApp t;
    t.shell.add_window("main");
    RecordingSender recorder;
    // Registration takes the sender, so each test installs its own recorder.
    register_notify_commands(recorder.sender(""));

    // Both calls are made while the sender is still blocked.
    for (const char* body : {"첫째", "<둘째>"}) {
        auto call = make_call("notify", {{"title", "Pelbo 알림"}, {"body", body}});
        ASSERT_TRUE(dispatch_command(t.app, call.call));
        // Answered while the server has not answered yet.
        EXPECT_EQ(call.reply->value(), json(nullptr));
    }
    EXPECT_GE(calls_starting(t.shell, "show_window main"), 1u);
    // Releasing lets the waiting notifications through. They must arrive in call order, with the
    // body as given and not escaped.
    recorder.release();
    EXPECT_EQ(recorder.wait_for(2), (std::vector<std::string>{"Pelbo 알림|첫째", "Pelbo 알림|<둘째>"}));
}

TEST(NotifyCommand, AFailureIsLoggedAndTheMainWindowStillShows) {
    TestApp t;
    t.shell.add_window("main");
    RecordingSender recorder;
    // The recorder is released before registration, so the sender answers at once.
    recorder.release();
    register_notify_commands(recorder.sender("no notification server"));

    auto call = make_call("notify", {{"title", "놓친 알림 2개"}, {"body", "a, b"}});
    ASSERT_TRUE(dispatch_command(t.app, call.call));
    EXPECT_EQ(call.reply->value(), json(nullptr));
    EXPECT_EQ(recorder.wait_for(1).size(), 1u);
    EXPECT_GE(calls_starting(t.shell, "show_window main"), 1u);
    // The log line may appear only after the reply, so the log is polled every 10 ms for up to
    // five seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool logged = false;
    while (!logged && std::chrono::steady_clock::now() < deadline) {
        for (const auto& line : log_messages(t.app))
            logged = logged || line.find("no notification server") != std::string::npos;
        if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace pelbo
