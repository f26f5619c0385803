// In-memory stand-ins for the desktop shell and a call's reply, and a test
// application with its own data folder. Thread-safe, so worker threads of the
// code under test may use them too.
#pragma once

#include <atomic>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/app.h"
#include "core/json_files.h"
#include "core/command.h"
#include "core/registry.h"
#include "core/shell.h"

namespace pelbo::testkit {

// One window of the fake shell.
struct FakeWindow {
    // The instance number comes from a counter that every build or add_window increments. A handle
    // kept from an earlier window of the same label therefore stops reaching the window through
    // live().
    WindowHandle handle;
    WindowSpec spec;  // as built; add_window fills only the label
    IntRect rect;     // outer frame, physical
    double scale = 1.0;
    bool visible = false;
    bool always_on_top = false;
    bool ignore_cursor = false;
    // After a set_drawn_region call this holds the rectangles in the order they were given.
    std::optional<std::vector<IntRect>> drawn_region;  // none: never set
};

// One send_event call, kept in the order the events were sent.
struct SentEvent {
    std::string name;
    json payload;
};

// All state sits behind mutex_, except undrawn_hidden_, which is atomic. Watchers, posted work and
// dialog callbacks run after the lock is released, so they may call back into the shell without
// deadlocking.
class FakeShell : public Shell {
public:
    // --- Test controls ---------------------------------------------------
    // Opens a window (replacing one of the same label, as a new instance).
    WindowHandle add_window(const std::string& label, IntRect rect = {}, double scale = 1.0,
                            bool visible = true) {
        std::lock_guard<std::mutex> lock(mutex_);
        FakeWindow w;
        // The fresh instance number makes handles to a window previously under this label stale.
        w.handle = WindowHandle{label, ++instances_};
        w.spec.label = label;
        w.rect = rect;
        w.scale = scale;
        w.visible = visible;
        windows_[label] = w;
        return w.handle;
    }
    // The window goes away as if its user closed it; its watchers hear of it.
    void close_window(const std::string& label) {
        std::vector<std::function<void(const WindowEvent&)>> watchers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = windows_.find(label);
            if (it == windows_.end()) return;
            // The watchers are moved out so each fires only once. They are called after unlocking
            // so a watcher may use the shell.
            watchers = std::move(watchers_[it->second.handle.instance]);
            windows_.erase(it);
        }
        // A Destroyed event carries no position.
        for (const auto& watch : watchers) watch(WindowEvent{WindowEvent::Kind::Destroyed, {}});
    }
    // The window manager moved the window (physical pixels).
    void move_window(const std::string& label, IntPoint to) {
        std::vector<std::function<void(const WindowEvent&)>> watchers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = windows_.find(label);
            if (it == windows_.end()) return;
            it->second.rect.x = to.x;
            it->second.rect.y = to.y;
            // The watchers are copied rather than moved, because the window lives on and keeps
            // them.
            watchers = watchers_[it->second.handle.instance];
        }
        for (const auto& watch : watchers) watch(WindowEvent{WindowEvent::Kind::Moved, to});
    }
    // When false, the next builds fail.
    void set_builds_succeed(bool on) {
        std::lock_guard<std::mutex> lock(mutex_);
        builds_succeed_ = on;
    }
    // Returns a copy, so later changes to the window do not show in it.
    std::optional<FakeWindow> window(const std::string& label) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return std::nullopt;
        return it->second;
    }
    // When false, outer_rect and scale_factor queries fail (the window cannot be asked).
    void set_queries_answer(bool on) {
        std::lock_guard<std::mutex> lock(mutex_);
        queries_answer_ = on;
    }

    std::vector<SentEvent> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<std::string> event_names() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> names;
        for (const auto& e : events_) names.push_back(e.name);
        return names;
    }
    void clear_events() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }
    // Window calls in order, e.g. "show_window main", "set_position main 10 20".
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    void set_cursor(std::optional<IntPoint> at) {
        std::lock_guard<std::mutex> lock(mutex_);
        cursor_ = at;
    }
    void set_left_button(bool down) {
        std::lock_guard<std::mutex> lock(mutex_);
        left_down_ = down;
    }
    // Whether transparent parts show what lies behind (not by default).
    void set_undrawn_parts_hidden(bool on) { undrawn_hidden_ = on; }
    void set_monitors(std::vector<MonitorInfo> list) {
        std::lock_guard<std::mutex> lock(mutex_);
        monitors_ = std::move(list);
    }

    // By default posted work runs at once on the posting thread; queued, it
    // waits for run_posted().
    void set_run_posted_at_once(bool at_once) {
        std::lock_guard<std::mutex> lock(mutex_);
        run_at_once_ = at_once;
    }
    // Runs queued work (and work it posts) in order; answers how many ran.
    size_t run_posted() {
        // Each piece of work is taken from the front under the lock and run without it. Work may
        // therefore post more, which this same loop runs in first-in, first-out order until the
        // queue is empty.
        size_t ran = 0;
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (posted_.empty()) return ran;
                work = std::move(posted_.front());
                posted_.erase(posted_.begin());
            }
            work();
            ++ran;
        }
    }
    size_t posted_count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return posted_.size();
    }

    // --- Shell -------------------------------------------------------------
    std::optional<WindowHandle> find_window(std::string_view label) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = windows_.find(std::string(label));
        if (it == windows_.end()) return std::nullopt;
        return it->second.handle;
    }
    bool build_window(const WindowSpec& spec) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The attempt is logged before it can fail. A build fails when the label already exists or
        // set_builds_succeed(false) is in effect.
        calls_.push_back("build_window " + spec.label);
        if (windows_.count(spec.label) != 0 || !builds_succeed_) return false;
        FakeWindow w;
        w.handle = WindowHandle{spec.label, ++instances_};
        w.spec = spec;
        // The window starts at the origin, and an unset width or height becomes 0. The scale stays
        // at 1.0.
        w.rect = IntRect{0, 0, spec.width.value_or(0), spec.height.value_or(0)};
        w.visible = spec.visible;
        w.always_on_top = spec.always_on_top;
        windows_[spec.label] = w;
        return true;
    }
    void show_window(const WindowHandle& h) override {
        change(h, "show_window", "", [](FakeWindow& w) { w.visible = true; });
    }
    void hide_window(const WindowHandle& h) override {
        change(h, "hide_window", "", [](FakeWindow& w) { w.visible = false; });
    }
    void focus_window(const WindowHandle& h) override { change(h, "focus_window", "", [](FakeWindow&) {}); }
    void close_window(const WindowHandle& h) override {
        bool live_window = false;
        // Every call is logged. Only a handle that still reaches its window goes on to the label
        // close, which fires the Destroyed watchers.
        change(h, "close_window", "", [&](FakeWindow&) { live_window = true; });
        if (live_window) close_window(h.label);
    }
    bool watch_window(const WindowHandle& h, std::function<void(const WindowEvent&)> watcher) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (live(h) == nullptr) return false;
        // Watchers are keyed by instance, so a replaced window under the same label does not
        // inherit them.
        watchers_[h.instance].push_back(std::move(watcher));
        return true;
    }
    void set_always_on_top(const WindowHandle& h, bool on) override {
        change(h, "set_always_on_top", on ? "true" : "false", [on](FakeWindow& w) { w.always_on_top = on; });
    }
    void set_ignore_cursor_events(const WindowHandle& h, bool ignore) override {
        change(h, "set_ignore_cursor_events", ignore ? "true" : "false",
               [ignore](FakeWindow& w) { w.ignore_cursor = ignore; });
    }
    void set_position(const WindowHandle& h, IntPoint p) override {
        change(h, "set_position", numbers({p.x, p.y}), [p](FakeWindow& w) {
            w.rect.x = p.x;
            w.rect.y = p.y;
        });
    }
    void set_size(const WindowHandle& h, int32_t pw, int32_t ph) override {
        change(h, "set_size", numbers({pw, ph}), [pw, ph](FakeWindow& w) {
            w.rect.w = pw;
            w.rect.h = ph;
        });
    }
    bool undrawn_parts_hidden() override { return undrawn_hidden_; }
    void set_drawn_region(const WindowHandle& h, const std::vector<IntRect>& rects) override {
        std::string detail;
        // With two rectangles the detail reads, for example, "0 0 10 10, 20 0 5 5".
        for (const auto& r : rects) detail += (detail.empty() ? "" : ", ") + numbers({r.x, r.y, r.w, r.h});
        change(h, "set_drawn_region", detail, [rects](FakeWindow& w) { w.drawn_region = rects; });
    }
    void set_bounds(const WindowHandle& h, IntRect r) override {
        change(h, "set_bounds", numbers({r.x, r.y, r.w, r.h}), [r](FakeWindow& w) { w.rect = r; });
    }
    std::optional<IntRect> outer_rect(const WindowHandle& h) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const FakeWindow* w = live(h);
        // This query fails both for a stale handle and while set_queries_answer(false) is in
        // effect.
        if (w == nullptr || !queries_answer_) return std::nullopt;
        return w->rect;
    }
    std::optional<double> scale_factor(const WindowHandle& h) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const FakeWindow* w = live(h);
        if (w == nullptr || !queries_answer_) return std::nullopt;
        return w->scale;
    }
    std::optional<bool> is_visible(const WindowHandle& h) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const FakeWindow* w = live(h);
        if (w == nullptr) return std::nullopt;
        return w->visible;
    }

    // Unlike outer_rect, this answers even while queries are switched off. It fails only for a
    // stale handle.
    std::optional<IntRect> known_outer_rect(const WindowHandle& h) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const FakeWindow* w = live(h);
        if (w == nullptr) return std::nullopt;
        return w->rect;
    }

    // The next file dialog answers this (none = cancelled).
    void set_file_choice(std::optional<std::string> path) {
        std::lock_guard<std::mutex> lock(mutex_);
        file_choice_ = std::move(path);
    }
    std::vector<FileDialogSpec> file_dialogs() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return file_dialogs_;
    }
    void choose_file(const std::optional<WindowHandle>&, const FileDialogSpec& spec,
                     std::function<void(std::optional<std::string>)> done) override {
        std::optional<std::string> choice;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            file_dialogs_.push_back(spec);
            // The answer is fixed when the dialog opens. It is delivered through post_to_main, so
            // in queued mode it waits for run_posted().
            choice = file_choice_;
        }
        post_to_main([done = std::move(done), choice] { done(choice); });
    }

    // Message dialogs answer OK unless told otherwise.
    void set_message_answer(bool ok) {
        std::lock_guard<std::mutex> lock(mutex_);
        message_answer_ = ok;
    }
    std::vector<MessageDialogSpec> messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    void show_message(const std::optional<WindowHandle>&, const MessageDialogSpec& spec,
                      std::function<void(bool)> done) override {
        bool answer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.push_back(spec);
            answer = message_answer_;
        }
        post_to_main([done = std::move(done), answer] { done(answer); });
    }

    std::vector<std::string> opened() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return opened_;
    }
    bool open_with_system(const std::string& uri) override {
        std::lock_guard<std::mutex> lock(mutex_);
        opened_.push_back(uri);
        return true;
    }

    void send_event(std::string_view name, const json& payload) override {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(SentEvent{std::string(name), payload});
    }

    // How often the program asked to end.
    int end_requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return end_requests_;
    }
    void end_event_loop() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++end_requests_;
    }

    // In at-once mode the lock is released before the work runs on the caller's thread, so the
    // work may call the shell.
    void post_to_main(std::function<void()> work) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!run_at_once_) {
                posted_.push_back(std::move(work));
                return;
            }
        }
        work();
    }

    std::optional<IntPoint> cursor_position() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return cursor_;
    }
    bool left_button_down() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return left_down_;
    }
    std::vector<MonitorInfo> monitors() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return monitors_;
    }

private:
    // The window a handle still reaches: same label and same instance.
    FakeWindow* live(const WindowHandle& h) {
        // A handle is stale when its label is gone or when the label now belongs to a later
        // instance.
        auto it = windows_.find(h.label);
        if (it == windows_.end() || it->second.handle.instance != h.instance) return nullptr;
        return &it->second;
    }
    static std::string numbers(std::initializer_list<int32_t> values) {
        std::string out;
        // For example, {10, 20} becomes "10 20".
        for (int32_t v : values) out += (out.empty() ? "" : " ") + std::to_string(v);
        return out;
    }
    // Logs a setter and applies it when the handle still reaches its window.
    template <typename Fn>
    void change(const WindowHandle& h, const char* verb, const std::string& detail, Fn&& fn) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The call is logged even for a stale handle. fn runs while mutex_ is held, so it must not
        // call back into the shell.
        calls_.push_back(std::string(verb) + " " + h.label + (detail.empty() ? "" : " " + detail));
        if (FakeWindow* w = live(h)) fn(*w);
    }

    mutable std::mutex mutex_;
    std::optional<std::string> file_choice_;
    std::vector<FileDialogSpec> file_dialogs_;
    std::vector<MessageDialogSpec> messages_;
    bool message_answer_ = true;
    std::vector<std::string> opened_;
    // The counter starts at 0, so the first window gets instance 1.
    uint64_t instances_ = 0;
    std::map<std::string, FakeWindow> windows_;
    bool queries_answer_ = true;
    bool builds_succeed_ = true;
    std::map<uint64_t, std::vector<std::function<void(const WindowEvent&)>>> watchers_;
    std::vector<SentEvent> events_;
    std::vector<std::string> calls_;
    // The cursor starts at (0, 0). nullopt makes cursor_position() report no position.
    std::optional<IntPoint> cursor_ = IntPoint{0, 0};
    bool left_down_ = false;
    // This is atomic because its setter and getter take no lock.
    std::atomic<bool> undrawn_hidden_{false};
    std::vector<MonitorInfo> monitors_;
    bool run_at_once_ = true;
    int end_requests_ = 0;
    std::vector<std::function<void()>> posted_;
};

// Records how a call was answered. The first answer is kept; answer_count()
// shows a call answered twice.
class RecordingReply : public Reply {
public:
    void resolve(json value) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Every answer is counted, but only the first is stored. A resolve after a reject
        // therefore leaves value() empty.
        if (count_++ == 0) value_ = std::move(value);
        cv_.notify_all();
    }
    void reject(std::string error) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_++ == 0) error_ = std::move(error);
        cv_.notify_all();
    }
    int answer_count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }
    bool answered() const { return answer_count() > 0; }
    std::optional<json> value() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    std::optional<std::string> error() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }
    // For calls answered later from a thread.
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        std::unique_lock<std::mutex> lock(mutex_);
        // Returns true once any answer has arrived and false when the limit passes. The predicate
        // also guards against spurious wakeups.
        return cv_.wait_for(lock, limit, [&] { return count_ > 0; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    int count_ = 0;
    std::optional<json> value_;
    std::optional<std::string> error_;
};

struct TestCall {
    CommandCall call;
    std::shared_ptr<RecordingReply> reply;
};

inline TestCall make_call(std::string name, json args = json::object(), std::string caller = "main") {
    TestCall t;
    t.reply = std::make_shared<RecordingReply>();
    t.call.name = std::move(name);
    t.call.args = std::move(args);
    t.call.caller = std::move(caller);
    // The reply is shared between the call and the test, so the test can still read the answer
    // after the handler has dropped its copy.
    t.call.reply = t.reply;
    return t;
}

// An application wired to a fake shell, with a fresh data folder under a
// temporary base that is removed afterwards. The window registry and the
// process-wide application handle are cleared before and after, so no test
// sees another's windows or a destroyed App.
struct TestApp {
    FakeShell shell;
    App app;
    std::filesystem::path base;

    TestApp() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelbo-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place. On failure the test is marked failed but the
        // unaltered pattern is still used as base.
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        base = pattern;
        // shell is declared before app, so it is constructed first and destroyed after app, which
        // keeps this pointer valid for the app's whole life.
        app.shell = &shell;
        app.user_data_base = base;
        reset_window_registry();
    }
    ~TestApp() {
        reset_window_registry();
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(base, ec);
    }
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    // The data folder (not created until something asks for it).
    std::filesystem::path data() const { return base / app.identifier; }
};

// The messages of "debug.log", without their time stamps.
inline std::vector<std::string> log_messages(const App& app) {
    std::vector<std::string> out;
    std::ifstream in(data_dir(app) / "debug.log");
    std::string line;
    while (std::getline(in, line)) {
        // Everything up to the first "] " is dropped. A line without that mark is kept whole.
        const auto close = line.find("] ");
        out.push_back(close == std::string::npos ? line : line.substr(close + 2));
    }
    return out;
}

// How many window calls of the fake shell start with the prefix.
inline size_t calls_starting(const FakeShell& shell, const std::string& prefix) {
    size_t n = 0;
    // rfind with position 0 is a starts-with test, and the bool adds 0 or 1 to the count.
    for (const auto& c : shell.calls()) n += c.rfind(prefix, 0) == 0;
    return n;
}

}  // namespace pelbo::testkit
