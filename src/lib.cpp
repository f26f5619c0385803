// Start-up: the run step that prepares the shell and hands the main thread to
// its event loop, and the set-up hook run once at the loop's first event.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "config/app_config.h"
#include "core/app.h"
#include "core/debug_log.h"
#include "core/json_files.h"
#include "core/registry.h"
#include "core/router.h"
#include "core/shell.h"
#include "core/window_kinds.h"
#include "memos/images.h"
#include "memos/lock.h"
#include "memos/memo_commands.h"
#include "panel/layout.h"
#include "panel/panel_commands.h"
#include "panel/screen.h"
#include "panel/edge_drag.h"
#include "panel/hover.h"
#include "panel/panel_resize.h"
#include "panel/peel.h"
#include "services/backup.h"
#include "services/fonts.h"
#include "services/hotkey.h"
#include "services/housekeeping.h"
#include "services/login_item.h"
#include "services/notify.h"
#include "services/quit.h"
#include "services/settings.h"
#include "shell/desktop_notification.h"
#include "services/update_commands.h"
#include "shell/display_loss.h"
#include "shell/global_hotkey.h"
#include "shell/gtk_app.h"
#include "pages/pages.h"
#include "shell/single_instance.h"
#include "shell/tray.h"
#include "shell/unix_signals.h"
#include "windows/auxiliary.h"
#include "windows/calendar.h"
#include "windows/openers.h"
#include "windows/postit.h"

namespace pelbo {

namespace {

App& the_app() {
    static App* app = new App();  // lives until the process ends
    return *app;
}

std::string executable_description() {
    auto info = executable_info();
    if (!info) return "exe 정보 읽기 실패";
    return info->name + " " + std::to_string(info->size) + "바이트 mtime=" + std::to_string(info->mtime);
}

// The configured window as the shell builds it at start.
WindowSpec main_window_spec(const AppConfig& config) {
    const WindowConfig& w = config.main_window;
    WindowSpec spec;
    spec.label = w.label;
    spec.page = w.page;
    spec.title = w.title;
    spec.width = static_cast<int>(w.width);
    spec.height = static_cast<int>(w.height);
    spec.visible = w.visible;
    spec.focused = w.focus;
    spec.decorations = w.decorations;
    spec.resizable = w.resizable;
    spec.always_on_top = w.always_on_top;
    spec.skip_taskbar = w.skip_taskbar;
    spec.transparent = w.transparent;
    spec.composite_changes_only = true;
    return spec;
}

// Sizes the docked window could not show on the monitor it docks on load as
// their defaults, so the record written at start is a usable one.
void fit_settings_to_monitor(App& app) {
    Shell& shell = *app.shell;
    auto main = shell.find_window(window_label(WindowKind::Main));
    if (!main) return;
    const double scale = shell.scale_factor(*main).value_or(1.0);
    const IntRect current = shell.outer_rect(*main).value_or(IntRect{});
    const std::vector<MonitorInfo> monitors = shell.monitors();
    const std::vector<std::string> reset = with_state(app, [&](AppState& state) {
        IntPoint at{current.x, current.y};
        if (auto pos = state.settings.position) at = IntPoint{trunc_i32(pos->first), trunc_i32(pos->second)};
        return fit_settings_to_work_area(state.settings, nearest_monitor_in(monitors, at.x, at.y), scale);
    });
    if (reset.empty()) return;
    std::string names;
    for (const auto& name : reset) names += (names.empty() ? "" : ", ") + name;
    debug_log(app, "settings too large for the screen, loaded as defaults: " + names);
}

// A fresh log for this run.
void start_fresh_log(App& app) {
    delete_debug_log(app);
    debug_log(app, "=== app start ===");
}

// Loads "settings.json" into the state; answers whether the file was there.
bool load_settings(App& app) {
    const fs::path settings_path = store_file_path(app, "settings");
    std::error_code ec;
    const bool existed = fs::exists(fs::symlink_status(settings_path, ec)) && !ec;
    with_state(app, [&](AppState& state) {
        if (auto value = read_data_file(app, settings_path, FileShape::Object))
            apply_settings_json(state.settings, *value);
    });
    fit_settings_to_monitor(app);
    return existed;
}

// Records the running version at every start and notes an update.
void record_running_version(App& app, bool settings_existed) {
    const std::string& running = app.version;
    const std::string previous = with_state(app, [&](AppState& state) {
        std::string old = state.settings.lastSeenVersion;
        state.settings.lastSeenVersion = running;
        settings_to_json(app, state);
        return old;
    });
    if (settings_existed && previous != running) {
        debug_log(app, "업데이트 내역: " + previous + " -> " + running);
        open_patchnotes_soon(app);
    }
}

// The start-up events, sent before the main page exists; it reads the same
// values itself once it loads.
void send_start_events(Shell& shell, const Settings& s) {
    shell.send_event("side:changed", s.side);
    shell.send_event("ui:scale", float_json(s.tabScale));
    shell.send_event("ui:editorSize", float_json(s.editorSize));
    shell.send_event("ui:fonts", fonts_event_payload(s));
    shell.send_event("ui:opacity", float_json(s.opacity));
    shell.send_event("ui:tabOpacity", float_json(s.tabOpacity));
    shell.send_event("ui:theme", s.themeLight);
    shell.send_event("ui:anim", s.anim);
}

// Registers "main", puts it where it was, tells the pages the settings, shows
// it and docks it. Nothing happens when the shell built no "main".
void show_docked_main_window(App& app) {
    Shell& shell = *app.shell;
    auto main = shell.find_window(window_label(WindowKind::Main));
    if (!main) return;
    shell.set_always_on_top(*main, true);
    // Clicks pass through until the hover poll decides otherwise.
    shell.set_ignore_cursor_events(*main, true);
    const uint64_t id = register_window_handle(app, *main);
    with_state(app, [&](AppState& state) { state.main_window_id = id; });

    debug_log(app, "=== 시작 v" + app.version + " · " + executable_description());

    with_state(app, [&](AppState& state) {
        if (auto pos = state.settings.position)
            shell.set_position(*main, IntPoint{trunc_i32(pos->first), trunc_i32(pos->second)});
    });
    const double scale = shell.scale_factor(*main).value_or(1.0);
    with_state(app, [&](AppState& state) {
        state.scale_factor = scale;
        send_start_events(shell, state.settings);
    });

    shell.show_window(*main);
    // The window manager may not have applied the move yet: a window with a
    // saved place docks from there, not from where it reads now.
    with_state(app, [&](AppState& state) {
        if (auto pos = state.settings.position)
            redock_main_window(app, *main, state, IntPoint{trunc_i32(pos->first), trunc_i32(pos->second)});
        else
            redock_main_window(app, *main, state);
    });
}

// From the end of the main page's load to its first paint, with room to spare.
constexpr std::chrono::milliseconds kAfterFirstPaintDelay{300};

// The tray icon waits for the main page's first paint: its set-up on the main
// thread would hold up the page's start-up commands. With auto-hide on, the
// hint strip comes at once, since the pointer may be away from the start; the
// other helper windows come at their first use.
void build_after_first_paint(App& app) {
    if (with_state(app, [](AppState& s) { return s.settings.autoHide; })) ensure_hint_window(app);
    auto main = app.shell->find_window(window_label(WindowKind::Main));
    if (!main) {
        shell_create_tray(app);
        return;
    }
    app.shell->after_page_load(*main, kAfterFirstPaintDelay, [&app] { shell_create_tray(app); });
}

}  // namespace

// X11 has no activation policy to set: the windows skip the taskbar and the
// program has no application menu.
void app_setup(App& app) {
    start_fresh_log(app);
    const bool settings_existed = load_settings(app);
    record_running_version(app, settings_existed);
    start_startup_maintenance(app);
    show_docked_main_window(app);
    register_stored_hotkey(app);
    build_after_first_paint(app);
    start_hover_poll_thread(app);
    start_always_on_top_keeper(app);
}

// The updater settings of this run, from the configuration.
UpdaterSettings updater_settings(const AppConfig& config) {
    UpdaterSettings settings;
    if (!config.updater.endpoints.empty()) settings.endpoint = config.updater.endpoints.front();
    settings.public_key = config.updater.pubkey;
    settings.trusted_roots = config.updater.trusted_roots;
    settings.running_version = config.version;
    return settings;
}

// `adjust_config` lets a build of the program change its configuration
// (the test builds point the updater at their own server).
[[noreturn]] void run_app(int argc, char** argv, const std::function<void(AppConfig&)>& adjust_config) {
    if (!shell_init(&argc, &argv)) {
        std::fputs("애플리케이션 실행 실패: 디스플레이를 열 수 없습니다\n", stderr);
        std::exit(1);
    }
    shell_register_facilities();

    App& app = the_app();
    register_core_commands();
    register_memo_commands();
    register_image_commands();
    register_font_commands();
    register_lock_commands();
    register_notify_commands(show_desktop_notification);
    register_edge_commands();
    register_panel_commands();
    register_panel_resize_commands();
    register_peel_commands();
    register_opener_commands();
    register_postit_commands();
    register_calendar_commands();
    register_quit_commands();
    register_settings_commands();
    register_hotkey_commands();
    register_login_item_commands();
    register_update_commands();
    register_backup_commands();

    AppConfig config = build_app_config_on_worker();
    if (adjust_config) adjust_config(config);
    configure_updates(updater_settings(config));
    app.identifier = config.identifier;
    app.version = config.version;
    app.user_data_base = shell_user_data_base();
    // A second start on the same data folder shows the first and ends here,
    // before any file is touched.
    if (claim_data_folder(data_dir(app), app.identifier, [&app] { show_main_window(app); }) ==
        InstanceRole::Later) {
        std::fflush(nullptr);
        _exit(0);
    }
    shell_create(app);
    shell_set_default_icon(app, config.icon_source_png);
    shell_install_hotkeys(app);
    handle_termination_signals([&app](int signal_number) { quit_on_signal(app, signal_number); });
    end_on_display_loss([&app] {
        debug_log(app, "X 연결 끊김: 저장 후 종료");
        save_native_state(app);
    });

    shell_run(app, main_window_spec(config), [&app] { app_setup(app); });
}

[[noreturn]] void run_app(int argc, char** argv) { run_app(argc, argv, {}); }

}  // namespace pelbo
