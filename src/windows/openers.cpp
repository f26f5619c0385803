/*
 * Builds the windows that exist only while they are open, such as the manual and the patch notes.
 * A command handler posts the opener to the main loop and resolves its reply there. The opener
 * either brings an existing window forward or builds a new one centred on the work area of the
 * monitor under the pointer, at the main window's scale. A new window starts hidden, with the
 * stored theme's background and a boot script naming the theme, and is shown and focused only
 * after the build has succeeded and the theme event has gone out.
 */
#include "windows/openers.h"

#include <memory>

#include "core/app.h"
#include "core/debug_log.h"
#include "core/router.h"
#include "core/window_kinds.h"

namespace pelbo {

// The fields follow OpenerWindow's order: label, page, title, width and height, minimum width and
// height, then resizable.
const OpenerWindow kManualWindow{window_label(WindowKind::Manual), "manual.html", "기능 설명서", 440, 620, 320, 400, true};
const OpenerWindow kPatchnotesWindow{window_label(WindowKind::Patchnotes), "patchnotes.html", "업데이트 내역", 420, 540, 320, 360, true};

namespace {

// The page's own background, so the window shows no flash of another colour
// before the page paints.
constexpr std::string_view kLightBackground = "#F5F6F8";
constexpr std::string_view kDarkBackground = "#23262E";

// Without a shell the reply resolves with null at once; otherwise it resolves only after the
// opener has run on the main loop. The reply is held by shared pointer, so the posted task keeps
// it alive after the command call has returned.
void run_opener_task(App& app, CommandCall& call, void (*opener)(App&)) {
    std::shared_ptr<Reply> reply = call.reply;
    if (!app.shell) {
        reply->resolve(nullptr);
        return;
    }
    // Built from the main loop, not from inside the calling page's message.
    app.shell->post_to_main([&app, reply, opener] {
        opener(app);
        reply->resolve(nullptr);
    });
}

}  // namespace

bool focus_if_open(App& app, std::string_view label) {
    if (!app.shell) return false;
    auto window = app.shell->find_window(label);
    if (!window) return false;
    app.shell->show_window(*window);
    app.shell->focus_window(*window);
    return true;
}

// Example: area x=0, w=1920 at scale 1.5 gives aw=1280, and a 440-wide window gets
// x=(1280-440)/2=420. A 1400-wide window gets max(-60, 0)=0 and then min(0, 1280-1400)=-120, so
// its right edge sits on the area's right edge.
LogicalPoint centered_in_work_area(const IntRect& area, double scale, double w, double h) {
    const double s = usable_scale(scale);
    const double x0 = area.x / s, y0 = area.y / s, aw = area.w / s, ah = area.h / s;
    // The upper bound last: a window wider than the area overhangs on the left.
    return LogicalPoint{min_f(max_f(x0 + (aw - w) * 0.5, x0), x0 + aw - w),
                        min_f(max_f(y0 + (ah - h) * 0.5, y0), y0 + ah - h)};
}

LogicalPoint center_on_cursor_monitor(App& app, double w, double h) {
    // The scale stays 1.0 without a shell, without a main window, or when the main window reports
    // no scale.
    double scale = 1.0;
    if (app.shell)
        if (auto main = app.shell->find_window(window_label(WindowKind::Main))) scale = app.shell->scale_factor(*main).value_or(1.0);
    const IntPoint cursor = cursor_position();
    return centered_in_work_area(nearest_monitor(cursor.x, cursor.y), scale, w, h);
}

bool is_light_theme(App& app) {
    return with_state(app, [](AppState& state) { return state.settings.themeLight; });
}

std::string theme_boot_script(bool light) {
    return std::string("window.__pelboThemeLight=") + (light ? "true" : "false") + ";";
}

// The window is built hidden and undecorated with the page's own background, and
// open_opener_window shows it afterwards. The position is rounded to whole logical pixels.
WindowSpec opener_window_spec(const OpenerWindow& window, LogicalPoint position, bool light) {
    WindowSpec spec;
    spec.label = std::string(window.label);
    spec.page = std::string(window.page);
    spec.title = std::string(window.title);
    spec.width = window.width;
    spec.height = window.height;
    spec.min_width = window.min_width;
    spec.min_height = window.min_height;
    spec.logical_position = IntPoint{round_i32(position.x), round_i32(position.y)};
    spec.visible = false;
    spec.focused = true;
    spec.decorations = false;
    spec.resizable = window.resizable;
    spec.always_on_top = false;
    spec.skip_taskbar = false;
    spec.transparent = false;
    spec.background = std::string(light ? kLightBackground : kDarkBackground);
    spec.init_scripts = {theme_boot_script(light)};
    return spec;
}

void open_opener_window(App& app, const OpenerWindow& window) {
    // An existing window is only raised, so a repeated request never builds a second window with
    // the same label.
    if (!app.shell || focus_if_open(app, window.label)) return;
    const LogicalPoint position = center_on_cursor_monitor(app, window.width, window.height);
    const bool light = is_light_theme(app);
    Shell& shell = *app.shell;
    if (!shell.build_window(opener_window_spec(window, position, light))) {
        debug_log(app, "창을 만들지 못함: " + std::string(window.label));
        return;
    }
    // The new page asks for the theme itself too: this may arrive before it listens.
    shell.send_event("ui:theme", light);
    // The window is shown and focused only if the shell can find it by label after the build;
    // otherwise it stays hidden.
    if (auto built = shell.find_window(window.label)) {
        shell.show_window(*built);
        shell.focus_window(*built);
    }
}

void open_manual_window(App& app) { open_opener_window(app, kManualWindow); }

void open_patchnotes_window(App& app) { open_opener_window(app, kPatchnotesWindow); }

void open_patchnotes_soon(App& app) {
    // The open is posted rather than called, so the window is built after the current main-loop
    // task returns. Without a shell nothing happens.
    if (app.shell) app.shell->post_to_main([&app] { open_patchnotes_window(app); });
}

// Both commands resolve with null whether a window was built, only raised or not opened at all.
void register_opener_commands() {
    register_command("manual_open",
                     [](App& app, CommandCall& call, const Args&) { run_opener_task(app, call, open_manual_window); });
    register_command("patchnotes_open", [](App& app, CommandCall& call, const Args&) {
        run_opener_task(app, call, open_patchnotes_window);
    });
}

}  // namespace pelbo
