#include "services/quit.h"

#include <mutex>
#include <string>
#include <thread>

#include "core/app.h"
#include "core/debug_log.h"
#include "core/fault.h"
#include "core/router.h"
#include "core/shell.h"
#include "core/window_kinds.h"
#include "windows/postit.h"

namespace pelbo {
namespace {

void delayed_exit_thread(App& app) {
    std::this_thread::sleep_for(kQuitFlushWait);
    end_program(app);
}

}  // namespace

void end_program(App& app) { app.shell->end_event_loop(); }

void quit_with_flush(App& app) {
    if (!app.shell->find_window(window_label(WindowKind::Main))) {
        end_program(app);
        return;
    }
    start_detached_thread("quit timer", [&app] { delayed_exit_thread(app); });
    // The open notes hand their pending text to the main page first; then the
    // main page saves at once and answers with quit_confirm.
    flush_notes_then(app, [&app] { app.shell->send_event("app:flush-save", nullptr); });
}

void quit_on_signal(App& app, int signal_number) {
    debug_log(app, "signal " + std::to_string(signal_number) + ": 저장 후 종료");
    quit_with_flush(app);
}

void save_native_state(App& app) {
    // The caller may be the thread that holds the lock; give up rather than hang.
    std::unique_lock<std::mutex> lock(app.state_mutex, std::defer_lock);
    for (int i = 0; i < 100 && !lock.try_lock(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!lock.owns_lock()) {
        debug_log(app, "설정 저장 못 함: 상태가 잠겨 있음");
        return;
    }
    settings_to_json(app, app.state);
}

void register_quit_commands() {
    register_command("quit_app", [](App& app, CommandCall& call, const Args&) {
        quit_with_flush(app);
        call.reply->resolve(nullptr);
    });
    register_command("quit_confirm", [](App& app, CommandCall& call, const Args&) {
        end_program(app);
        call.reply->resolve(nullptr);
    });
}

}  // namespace pelbo
