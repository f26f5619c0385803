// The GTK shell against real web views under a virtual display: the command
// channel, the caller check, event delivery from other threads, and the page
// and asset schemes with their policy.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <thread>

#include "core/app.h"
#include "core/json_files.h"
#include "core/router.h"
#include "shell/gtk_app.h"
#include "shell/gtk_shell.h"
#include "temp_dir.h"

using namespace pelbo;

namespace {

// Runs the main loop until the predicate holds or the time is up.
bool spin_until(const std::function<bool()>& done, double seconds = 20) {
    // The predicate is checked before the deadline, so one that already holds returns true at
    // once. Each pass runs at most one iteration of the default main context without blocking,
    // then sleeps 1 ms so an idle wait does not spin the processor. With the default 20 s, a
    // predicate that never holds gives false after about 20 s.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Finds the web view of the window with this role (the window's label).
WebKitWebView* view_of(const std::string& label) {
    // Keeps the last top-level window whose role equals the label, so a later duplicate wins;
    // answers null when no window matches.
    WebKitWebView* found = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
        const char* role = gtk_window_get_role(GTK_WINDOW(l->data));
        if (role && label == role) found = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(l->data)));
    }
    g_list_free(tops);
    return found;
}

// Evaluates an async function body in a window's page and answers its JSON.
json eval_in(const std::string& label, const std::string& body) {
    // The answer is written by the completion callback through the pointer passed as user data,
    // and eval_in waits by spinning the main loop until that callback sets done.
    struct Result {
        bool done = false;
        json value;
    } result;
    WebKitWebView* view = view_of(label);
    // A missing window yields the JSON string "no window", which callers compare like any other
    // page result.
    if (!view) return json("no window");
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* r = static_cast<Result*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
            // Three outcomes: a defined value is parsed as JSON, and text that fails to parse
            // leaves a discarded value because exceptions are off. An error gives {"evalError":
            // message}. An undefined value without error leaves null. For example, "return 1"
            // gives 1, and a body with no return gives null.
            if (value && !jsc_value_is_undefined(value)) {
                char* text = jsc_value_to_json(value, 0);
                r->value = json::parse(text ? text : "null", nullptr, false);
                g_free(text);
            } else if (error) {
                r->value = json{{"evalError", error->message}};
            }
            if (value) g_object_unref(value);
            if (error) g_error_free(error);
            r->done = true;
        },
        &result);
    // If the wait times out, the function returns whatever the callback had set by then, null when
    // it had not run.
    spin_until([&] { return result.done; });
    return result.value;
}

// The web processes this process started (their command name, cut to 15
// characters, reads "WebKitWebProces").
std::set<int> web_processes() {
    // Lists only numeric /proc entries, that is, processes, and reads each one's stat line.
    std::set<int> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        // Counts only direct children of this test process; rfind with position 0 is a prefix
        // test.
        if (ppid == getpid() && comm.rfind("WebKitWebProces", 0) == 0) out.insert(std::stoi(name));
    }
    return out;
}

// A visible 300 by 200 window that loads index.html and is titled by its label.
WindowSpec page_window(const std::string& label) {
    WindowSpec spec;
    spec.label = label;
    spec.page = "index.html";
    spec.title = label;
    spec.width = 300;
    spec.height = 200;
    spec.visible = true;
    return spec;
}

bool page_ready(const std::string& label) {
    // Ready means the document finished loading and the bridge object exists. "no window" or a
    // null answer counts as not ready, so spin_until keeps asking.
    return eval_in(label, "return document.readyState === 'complete' && !!window.__PELBO__;") == json(true);
}

class GtkShellTest : public ::testing::Test {
protected:
    // Runs once for the whole suite. The App and TempDir are allocated and kept for every test,
    // and user data lives under the temporary directory. The "main" and "settings" windows built
    // here are what the later tests expect to find.
    static void SetUpTestSuite() {
        int argc = 0;
        char** argv = nullptr;
        ASSERT_TRUE(shell_init(&argc, &argv)) << "needs a display";
        app_ = new App();
        dir_ = new TempDir();
        app_->user_data_base = dir_->path();
        register_core_commands();
        shell_create(*app_);
        for (const char* label : {"main", "settings"}) ASSERT_TRUE(app_->shell->build_window(page_window(label)));
        ASSERT_TRUE(spin_until([] { return page_ready("main") && page_ready("settings"); }));
    }
    static App* app_;
    static TempDir* dir_;
};
App* GtkShellTest::app_ = nullptr;
TempDir* GtkShellTest::dir_ = nullptr;

}  // namespace

// firstLoad is expected to be null because nothing has saved memos yet in the fresh data
// directory. The lone surrogate comes back as the U+FFFD bytes. The store name "Trash" is refused
// with false and no file, a missing argument names both the argument and the command, and a
// misspelled command is reported as not found.
TEST_F(GtkShellTest, PageCallsTheCoreCommandsAndGetsTheirReplies) {
    json out = eval_in("main", R"(
        const api = window.__PELBO__;
        const r = {};
        r.firstLoad = await api.invoke('load_memos', {});
        r.save = await api.invoke('save_memos', { memos: [{ id: 'a', title: '가', html: '<div>\ud800</div>' }] });
        r.load = await api.invoke('load_memos', {});
        r.write = await api.invoke('store_write', { name: 'favorites', data: ['#ff0000'] });
        r.read = await api.invoke('store_read', { name: 'favorites' });
        r.badStore = await api.invoke('store_write', { name: 'Trash', data: [] });
        try { await api.invoke('save_memos', {}); r.missing = 'answered'; } catch (e) { r.missing = e.message; }
        try { await api.invoke('Load_memos', {}); r.unknown = 'answered'; } catch (e) { r.unknown = e.message; }
        return r;)");
    EXPECT_EQ(out["firstLoad"], nullptr);
    EXPECT_EQ(out["save"], true);
    EXPECT_EQ(out["load"][0]["html"], "<div>\xEF\xBF\xBD</div>");  // the lone surrogate, repaired
    EXPECT_EQ(out["write"], true);
    EXPECT_EQ(out["read"], json::array({"#ff0000"}));
    EXPECT_EQ(out["badStore"], false);
    EXPECT_NE(out["missing"].get<std::string>().find("memos"), std::string::npos) << out["missing"];
    EXPECT_NE(out["missing"].get<std::string>().find("save_memos"), std::string::npos);
    EXPECT_NE(out["unknown"].get<std::string>().find("not found"), std::string::npos);
    EXPECT_FALSE(fs::exists(data_dir(*app_) / "Trash.json"));
}

TEST_F(GtkShellTest, LargeBytesGoAheadOfTheirCommandAndOnlyTheSendingWindowCanUseThem) {
    // Stands in for the picture import: answers what arrived.
    register_command("save_image", [](App&, CommandCall& call, const Args& args) {
        const std::vector<uint8_t>& bytes = args.bytes("bytes");
        uint64_t sum = 0;
        for (size_t i = 0; i < bytes.size(); ++i) sum += bytes[i] * (i % 7 + 1);
        call.reply->resolve(json{{"size", bytes.size()}, {"sum", sum}, {"ext", args.text("ext")}});
    });
    // Page-side helpers. fetch is wrapped to record every URL the bridge fetches, while post calls
    // the real fetch so the test's own posts are not recorded. send posts a raw bridge message and
    // turns a rejection into a "rejected: …" string.
    const std::string fill = R"(
        const pattern = (n) => { const u = new Uint8Array(n); for (let i = 0; i < n; ++i) u[i] = (i * 31) & 255; return u; };
        const sumOf = (u) => { let s = 0; for (let i = 0; i < u.length; ++i) s += u[i] * (i % 7 + 1); return s; };
        const posts = [];
        const realFetch = window.fetch;
        window.fetch = (url, init) => { posts.push(String(url)); return realFetch(url, init); };
        const post = (path, body, method) => realFetch(path, { method: method || 'POST', body })
            .then((r) => (r.ok ? r.text() : 'status ' + r.status), (e) => 'failed');
        const send = (message) => window.webkit.messageHandlers.pelbo.postMessage(message)
            .then((v) => v, (e) => 'rejected: ' + e.message);
    )";
    json out = eval_in("main", fill + R"(
        const r = {};
        const big = pattern(300000), small = pattern(1000);
        r.big = await window.__PELBO__.invoke('save_image', { bytes: big, ext: '.png' });
        r.bigSum = sumOf(big);
        r.postsAfterBig = posts.slice();
        r.small = await window.__PELBO__.invoke('save_image', { bytes: small, ext: '.png' });
        r.smallSum = sumOf(small);
        r.postsAfterSmall = posts.length;
        const token = await post('/.bytes', pattern(10));
        r.once = await send({ cmd: 'save_image', args: '{"ext":".a"}', bytesSent: { bytes: token } });
        r.twice = await send({ cmd: 'save_image', args: '{"ext":".a"}', bytesSent: { bytes: token } });
        r.madeUp = await send({ cmd: 'save_image', args: '{"ext":".a"}', bytesSent: { bytes: 'no-such-token' } });
        r.elsewhere = await post('/.other', pattern(10));
        r.put = await post('/.bytes', pattern(10), 'PUT');
        return r;)");
    // The 300000-byte payload was sent ahead with a single POST to /.bytes, and the 1000-byte one
    // added no post. A token works once: a reuse or a made-up token is rejected. Another path and
    // a PUT both fail.
    EXPECT_EQ(out["big"]["size"], 300000);
    EXPECT_EQ(out["big"]["sum"], out["bigSum"]);
    EXPECT_EQ(out["big"]["ext"], ".png");
    EXPECT_EQ(out["postsAfterBig"], json::array({"pelbo://localhost/.bytes"})) << "sent ahead";
    EXPECT_EQ(out["small"]["size"], 1000);
    EXPECT_EQ(out["small"]["sum"], out["smallSum"]);
    EXPECT_EQ(out["postsAfterSmall"], 1) << "small bytes travel in the message";
    EXPECT_EQ(out["once"]["size"], 10);
    for (const char* key : {"twice", "madeUp"}) {
        SCOPED_TRACE(key);
        EXPECT_NE(out[key].get<std::string>().find("rejected"), std::string::npos) << out[key];
        EXPECT_NE(out[key].get<std::string>().find("bytes"), std::string::npos) << out[key];
    }
    EXPECT_EQ(out["elsewhere"], "failed");
    EXPECT_EQ(out["put"], "failed");

    // Bytes another window sent are not this window's to use.
    json token = eval_in("settings", fill + "return await post('/.bytes', pattern(10));");
    ASSERT_TRUE(token.is_string());
    ASSERT_TRUE(token != "failed" && token.get<std::string>().find("status") == std::string::npos) << token;
    json foreign = eval_in("main", fill + "return await send({ cmd: 'save_image', args: '{\"ext\":\".a\"}', bytesSent: { bytes: " +
                                       token.dump() + " } });");
    EXPECT_NE(foreign.get<std::string>().find("rejected"), std::string::npos) << foreign;
}

// The settings window does not serve load_memos, and its refusal reads exactly like an unknown
// command.
TEST_F(GtkShellTest, CallsFromAWindowTheCommandDoesNotServeAreRejected) {
    json out = eval_in("settings", R"(
        try { await window.__PELBO__.invoke('load_memos', {}); return 'answered'; }
        catch (e) { return e.message; })");
    EXPECT_EQ(out, "command load_memos not found");
}

// Both pages record payloads in arrival order. The worker sends 200 numbered events and then two
// NaN scale values, one through float_json and one as a plain JSON NaN, and each must reach the
// page as a null payload.
TEST_F(GtkShellTest, EventsFromAWorkerThreadReachEveryPageInOrder) {
    for (const char* label : {"main", "settings"}) {
        eval_in(label, R"(
            window.seen = [];
            window.__PELBO__.listen('test:order', (e) => window.seen.push(e.payload));
            window.__PELBO__.listen('ui:scale', (e) => window.seen.push({ scale: e.payload }));
            return true;)");
    }
    std::thread worker([] {
        for (int i = 0; i < 200; ++i) app_->shell->send_event("test:order", i);
        app_->shell->send_event("ui:scale", float_json(std::numeric_limits<double>::quiet_NaN()));
        app_->shell->send_event("ui:scale", json(std::nan("")));
    });
    worker.join();
    for (const char* label : {"main", "settings"}) {
        SCOPED_TRACE(label);
        // 202 entries means all 200 numbers plus both scale events; eval_in itself turns the main
        // loop while the events are delivered.
        ASSERT_TRUE(spin_until([&] { return eval_in(label, "return window.seen.length;") == json(202); }));
        json seen = eval_in(label, "return window.seen;");
        for (int i = 0; i < 200; ++i) ASSERT_EQ(seen[i], i);
        EXPECT_EQ(seen[200], json({{"scale", nullptr}}));
        EXPECT_EQ(seen[201], json({{"scale", nullptr}}));
    }
}

TEST_F(GtkShellTest, PostedWorkRunsOnTheMainThreadInOrder) {
    std::vector<int> order;
    std::atomic<bool> on_main{true};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            app_->shell->post_to_main([&order, &on_main, i] {
                if (!GtkShell::on_main_thread()) on_main = false;
                order.push_back(i);
            });
    });
    worker.join();
    ASSERT_TRUE(spin_until([&] { return order.size() == 100; }));
    EXPECT_TRUE(on_main);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(GtkShellTest, WorkerQueriesWaitForTheMainThread) {
    auto main = app_->shell->find_window("main");
    ASSERT_TRUE(main);
    std::optional<double> scale;
    std::atomic<bool> done{false};
    // scale_factor from a worker waits for the main thread to answer. The test therefore spins the
    // main loop until done before joining; joining first would leave the worker waiting forever.
    std::thread worker([&] {
        scale = app_->shell->scale_factor(*main);
        done = true;
    });
    ASSERT_TRUE(spin_until([&] { return done.load(); }));
    worker.join();
    // The test expects a scale of 1.0 under the virtual display. A handle with the right label but
    // a different instance gets an empty answer.
    EXPECT_EQ(scale, 1.0);
    EXPECT_FALSE(app_->shell->scale_factor(WindowHandle{"main", main->instance + 99}));
}

TEST_F(GtkShellTest, ViewsBuiltAfterTheFirstWindowClosedShareTheLiveProcess) {
    // The two windows built in setup account for the one web process counted here. The rebuilt
    // windows must still answer a command without an evalError, and the set of web processes must
    // stay the same afterwards.
    const std::set<int> before = web_processes();
    ASSERT_EQ(before.size(), 1u) << "the first two windows share one web process";

    // "main" holds the first view of the run; closing it must not leave the
    // next view related to a view that is gone.
    WebKitWebView* first = view_of("main");
    ASSERT_TRUE(first);
    gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(first)));
    ASSERT_TRUE(spin_until([] { return !app_->shell->find_window("main"); }));

    for (const char* label : {"cal-postit", "main"}) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(app_->shell->build_window(page_window(label)));
        ASSERT_TRUE(spin_until([&] { return page_ready(label); }));
        json out = eval_in(label, "return await window.__PELBO__.invoke('store_read', { name: 'favorites' });");
        EXPECT_FALSE(out.is_object() && out.contains("evalError")) << out;
    }
    EXPECT_EQ(web_processes(), before);

    // The windows stay as the other tests of the run expect them.
    gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view_of("cal-postit"))));
    ASSERT_TRUE(spin_until([] { return !app_->shell->find_window("cal-postit"); }));
}

TEST_F(GtkShellTest, WatchersHearMovesAndTheEndAndAClosingPageStillSendsItsLastCommand) {
    WindowSpec spec;
    spec.label = "cal-postit";
    spec.page = "ghost.html";
    spec.width = 200;
    spec.height = 150;
    spec.logical_position = IntPoint{40, 50};
    spec.visible = true;
    ASSERT_TRUE(app_->shell->build_window(spec));
    ASSERT_TRUE(spin_until([] { return page_ready("cal-postit"); }));
    auto handle = app_->shell->find_window("cal-postit");
    ASSERT_TRUE(handle);

    // found_at_end records, at the moment the Destroyed event arrives, whether the label still
    // resolves to a window.
    std::vector<WindowEvent> heard;
    bool found_at_end = true;
    ASSERT_TRUE(app_->shell->watch_window(*handle, [&](const WindowEvent& e) {
        if (e.kind == WindowEvent::Kind::Destroyed) found_at_end = app_->shell->find_window("cal-postit").has_value();
        heard.push_back(e);
    }));
    // A move to 300,220 must come back to the watcher as a Moved event carrying that position.
    app_->shell->set_position(*handle, IntPoint{300, 220});
    ASSERT_TRUE(spin_until([&] {
        return !heard.empty() && heard.back().kind == WindowEvent::Kind::Moved &&
               heard.back().position == IntPoint{300, 220};
    }));

    // The page's unload handler runs and its command arrives before the window goes.
    eval_in("cal-postit", R"(
        window.addEventListener('beforeunload', () => {
          window.__PELBO__.invoke('store_write', { name: 'calendar', data: ['last words'] });
        });
        return true;)");
    // The beforeunload handler's store_write must land before the window goes, which is checked by
    // the calendar store holding ["last words"]. Once the window is destroyed, watching its old
    // handle returns false.
    app_->shell->close_window(*handle);
    ASSERT_TRUE(spin_until([&] { return !heard.empty() && heard.back().kind == WindowEvent::Kind::Destroyed; }));
    EXPECT_FALSE(found_at_end) << "a destroyed window is no longer found by its label";
    EXPECT_FALSE(app_->shell->find_window("cal-postit"));
    EXPECT_EQ(read_json(store_file_path(*app_, "calendar")), json::array({"last words"}));
    EXPECT_FALSE(app_->shell->watch_window(*handle, [](const WindowEvent&) {}));
}
