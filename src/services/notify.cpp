/*
 * Runs the notify command. It answers at once, shows the main window, and queues the notification
 * for one worker thread. The worker is started by the first push and never stopped. It takes the
 * items in order and calls the sender with the lock released, so a slow notification server delays
 * only later notifications. A failure is only logged. notification_body escapes the markup
 * characters for servers that read markup.
 */
#include "services/notify.h"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "core/app.h"
#include "core/debug_log.h"
#include "core/fault.h"
#include "core/router.h"
#include "panel/hover.h"

namespace pelbo {
namespace {

struct Pending {
    App* app = nullptr;
    NotificationSender sender;
    std::string summary;
    std::string body;
};

// One worker shows the notifications in the order they were asked for; a
// server that is slow to answer never holds up the main thread.
class NotificationQueue {
public:
    void push(Pending item) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(std::move(item));
        // running_ is only ever set, never cleared, so there is one worker for the life of the
        // program. Later pushes just wake it.
        if (running_) {
            wake_.notify_one();
            return;
        }
        running_ = true;
        start_detached_thread("notify", [this] { run(); });
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // The predicate covers spurious wakeups and also items pushed while the worker was
            // busy sending.
            wake_.wait(lock, [&] { return !items_.empty(); });
            Pending item = std::move(items_.front());
            items_.pop_front();
            // The lock is released during the send so that push on the main thread never waits for
            // the server.
            lock.unlock();
            const std::string error = item.sender(item.summary, item.body);
            if (!error.empty()) debug_log(*item.app, "notify: the notification was not shown: " + error);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pending> items_;
    bool running_ = false;
};

NotificationQueue& queue() {
    static NotificationQueue* q = new NotificationQueue();  // its worker outlives every caller
    return *q;
}

}  // namespace

std::string notification_body(std::string_view text, bool server_reads_markup) {
    if (!server_reads_markup) return std::string(text);
    // For example, "<b>a</b> & b" becomes "&lt;b&gt;a&lt;/b&gt; &amp; b".
    gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
    std::string out(escaped);
    g_free(escaped);
    return out;
}

void register_notify_commands(NotificationSender sender) {
    register_command("notify", [sender = std::move(sender)](App& app, CommandCall& call, const Args& args) {
        // The reply is resolved before anything is queued, so the page never waits on the server.
        // Without a sender, only the window is shown.
        call.reply->resolve(nullptr);
        show_main_window(app);
        if (sender) queue().push(Pending{&app, sender, args.text("title"), args.text("body")});
    });
}

}  // namespace pelbo
