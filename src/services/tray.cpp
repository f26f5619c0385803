/*
 * Builds the tray menu and reacts to tray menu choices and clicks. The icon backend pointer sits
 * in a function-local static guarded by a mutex, so it can be installed and used from different
 * threads. refresh_tray_menu hands the menu to it on the main loop. Menu choices post window
 * openers, send the update-check event or quit. A primary-button release runs toggle_main_window,
 * which shows or hides the docked window.
 */
#include "services/tray.h"

#include <mutex>

#include "core/app.h"
#include "core/shell.h"
#include "core/window_kinds.h"
#include "panel/hover.h"
#include "services/quit.h"
#include "services/settings.h"
#include "services/update_commands.h"
#include "windows/openers.h"

namespace pelbo {
namespace {

struct TrayHolder {
    std::mutex mutex;
    // Null means no tray icon; refreshes then do nothing.
    TrayBackend* backend = nullptr;
};

TrayHolder& tray_holder() {
    static TrayHolder holder;
    return holder;
}

// Openers run from the main loop, after the tray's own handler has returned.
void open_soon(App& app, void (*opener)(App&)) {
    // app is captured by reference, so it must outlive the posted task.
    app.shell->post_to_main([&app, opener] { opener(app); });
}

}  // namespace

std::vector<TrayMenuItem> build_tray_menu(bool store_build) {
    // A pair of empty texts is a separator line.
    std::vector<TrayMenuItem> items = {{"opensettings", "설정"}, {"openmanual", "기능 설명서"}, {"", ""}};
    if (!store_build) items.push_back({"checkupdate", "업데이트 확인"});
    items.push_back({"opennotes", "업데이트 내역"});
    items.push_back({"", ""});
    items.push_back({"quit", "종료"});
    return items;
}

void set_tray_backend(TrayBackend* backend) {
    std::lock_guard<std::mutex> lock(tray_holder().mutex);
    tray_holder().backend = backend;
}

void refresh_tray_menu(App& app) {
    if (!app.shell) return;
    app.shell->post_to_main([] {
        std::lock_guard<std::mutex> lock(tray_holder().mutex);
        // The store_build argument is !self_update_allowed(), worked out on each refresh, so a
        // copy whose folder is not writable also loses the update item.
        if (tray_holder().backend) tray_holder().backend->set_menu(build_tray_menu(!self_update_allowed()));
    });
}

void on_tray_menu(App& app, std::string_view id) {
    if (!app.shell) return;
    if (id == "opensettings") open_soon(app, open_settings_window);
    else if (id == "openmanual") open_soon(app, open_manual_window);
    else if (id == "opennotes") open_soon(app, open_patchnotes_window);
    else if (id == "checkupdate") app.shell->send_event("update:check-requested", nullptr);
    else if (id == "quit") quit_with_flush(app);
}

void on_tray_click(App& app, TrayButton button, TrayButtonState state) {
    if (button == TrayButton::Primary && state == TrayButtonState::Up) toggle_main_window(app);
}

void toggle_main_window(App& app) {
    if (!app.shell) return;
    Shell& shell = *app.shell;
    auto main = shell.find_window(window_label(WindowKind::Main));
    if (!main) return;
    // Only a definite "not visible" shows the window; an unknown visibility falls through to
    // hiding it.
    if (shell.is_visible(*main) == std::optional<bool>(false)) {
        // Back where it was, hint strip hidden; auto-hide counts from "shown".
        show_main_window(app);
        shell.set_always_on_top(*main, true);
        return;
    }
    shell.hide_window(*main);
    with_state(app, [](AppState& s) {
        // With auto-hide on, hiding by hand clears the shown marker; with it off the marker is
        // untouched.
        if (s.settings.autoHide) s.auto_hide_shown = false;
    });
    shell.wake_pointer_wait();  // the hover logic sleeps while the pointer rests
}

}  // namespace pelbo
