/*
 * Handles the settings window's commands and builds its snapshot. Each setter changes AppState and
 * calls settings_to_json inside one with_state call. It then emits its page event, runs
 * after_change to rebuild the tray menu when asked and send the settings notification, and
 * resolves the caller's reply last. snapshot copies the settings under the state lock and adds
 * SnapshotExtras read outside it, and settings_snapshot_value turns both into JSON.
 * register_settings_commands binds each command name to its handler.
 */
#include "services/settings.h"

#include <memory>
#include <system_error>
#include <utility>

#include "core/app.h"
#include "core/json_files.h"
#include "core/registry.h"
#include "core/router.h"
#include "core/shell.h"
#include "core/window_kinds.h"
#include "panel/hover.h"
#include "panel/layout.h"
#include "panel/screen.h"
#include "services/hotkey.h"
#include "services/login_item.h"
#include "services/tray.h"
#include "windows/auxiliary.h"

namespace pelbo {

const OpenerWindow kSettingsWindow{window_label(WindowKind::Settings), "settings.html", "설정", 380, 560,
                                   std::nullopt, std::nullopt, false};

namespace {

namespace fs = std::filesystem;

// 6 bytes of prefix, 10 of date and 5 of suffix.
constexpr size_t kBackupNameLength = 21;  // "memos-YYYY-MM-DD.json"
constexpr std::string_view kBackupPrefix = "memos-";
constexpr std::string_view kBackupSuffix = ".json";

// None when there is no shell or no window under the main label.
std::optional<WindowHandle> main_window(App& app) {
    return app.shell ? app.shell->find_window(window_label(WindowKind::Main)) : std::nullopt;
}

// What a setter does after the record is written.
struct Announce {
    // Whether the tray menu is rebuilt after the change.
    bool tray = false;
};

// The tray rebuild is only posted to the main loop, so the settings notification can go out before
// the menu changes.
void after_change(App& app, Announce announce) {
    if (announce.tray) refresh_tray_menu(app);
    notify_settings_changed(app);
}

// One number of the record, announced with its "ui:" event while "main" exists.
void set_number(App& app, CommandCall& call, double Settings::*field, double value, std::string_view event,
                  Announce announce) {
    // The field is written and settings_to_json runs under the same lock, so the record is written
    // from the state this change produced.
    with_state(app, [&](AppState& s) {
        s.settings.*field = value;
        settings_to_json(app, s);
    });
    // The main window is looked up after the lock is released, and the page event is skipped when
    // that window is absent.
    if (main_window(app)) emit_number(*app.shell, event, value);
    after_change(app, announce);
    call.reply->resolve(nullptr);
}

// Only the theme flag rebuilds the tray menu; toggling anim leaves it as it is. The new value goes
// out as the event payload and as the reply.
void toggle_flag(App& app, CommandCall& call, bool Settings::*field, std::string_view event) {
    const bool now = with_state(app, [&](AppState& s) {
        s.settings.*field = !(s.settings.*field);
        settings_to_json(app, s);
        return s.settings.*field;
    });
    app.shell->send_event(event, now);
    after_change(app, Announce{field == &Settings::themeLight});
    call.reply->resolve(now);
}

// The state is read in two with_state passes, numbers first with the fonts cleared and then the
// two fonts. The extras (autostart, newest backup date, hotkey status) are read with no lock held.
json snapshot(App& app) {
    Settings copy = with_state(app, [](AppState& s) {
        Settings numbers = s.settings;
        numbers.editorFont.reset();
        numbers.tabFont.reset();
        return numbers;
    });
    with_state(app, [&](AppState& s) {
        copy.editorFont = s.settings.editorFont;
        copy.tabFont = s.settings.tabFont;
    });
    SnapshotExtras extras;
    extras.autostart = autostart_enabled(app);
    extras.last_backup = newest_backup_date(backups_dir(app));
    extras.hotkey_active = hotkey_active();
    return settings_snapshot_value(copy, app.version, extras);
}

void set_scale(App& app, CommandCall& call, const Args& args) {
    // The page sends a percentage: pct 125 becomes the factor 1.25.
    const double factor = args.number("pct") / 100.0;
    auto main = main_window(app);
    with_state(app, [&](AppState& s) {
        s.settings.tabScale = factor;
        // Redocking inside the lock places the main window with the new scale before the record is
        // written.
        if (main) redock_main_window(app, *main, s);
        settings_to_json(app, s);
    });
    if (main) emit_number(*app.shell, "ui:scale", factor);
    after_change(app, Announce{true});
    call.reply->resolve(nullptr);
}

// Does not go through after_change, so the tray menu is not rebuilt. The miss count restarts
// whichever way the flag flips.
void toggle_auto_hide(App& app, CommandCall& call, const Args&) {
    Shell& shell = *app.shell;
    const bool now = with_state(app, [&](AppState& s) {
        const bool old = s.settings.autoHide;
        s.settings.autoHide = !old;
        s.auto_hide_miss_count = 0;
        // Turning auto-hide off clears the shown marker, shows the main window and hides the hint
        // strip. Turning it on only makes sure the hint window exists, after the lock is released.
        if (old) {
            s.auto_hide_shown.reset();
            if (auto main = shell.find_window(window_label(WindowKind::Main))) shell.show_window(*main);
            if (auto hint = shell.find_window(window_label(WindowKind::Hint))) shell.hide_window(*hint);
        }
        settings_to_json(app, s);
        return s.settings.autoHide;
    });
    if (now) ensure_hint_window(app);
    notify_settings_changed(app);
    call.reply->resolve(now);
}

// Without a main window nothing changes and the reply is null. Otherwise the saved position is
// cleared, so redocking falls back to the docked placement on the current side, and that side is
// sent in "side:changed".
void reset_position(App& app, CommandCall& call, const Args&) {
    auto main = main_window(app);
    if (!main) {
        call.reply->resolve(nullptr);
        return;
    }
    const std::string side = with_state(app, [&](AppState& s) {
        s.settings.position.reset();
        redock_main_window(app, *main, s);
        settings_to_json(app, s);
        return s.settings.side;
    });
    show_main_window(app);
    app.shell->send_event("side:changed", side);
    call.reply->resolve(nullptr);
}

// Answers the caller with the size of the font list once list_fonts has
// answered (at once or later), after telling the settings window.
class FontCountReply final : public Reply {
public:
    FontCountReply(App& app, std::shared_ptr<Reply> caller) : app_(app), caller_(std::move(caller)) {}
    // Either outcome sends the settings notification and answers the caller with a count. A
    // non-array value counts as 0.
    void resolve(json value) override {
        notify_settings_changed(app_);
        caller_->resolve(value.is_array() ? value.size() : 0);
    }
    // A failed font listing still answers with 0, not with a rejection.
    void reject(std::string) override {
        notify_settings_changed(app_);
        caller_->resolve(0);
    }

private:
    App& app_;
    std::shared_ptr<Reply> caller_;
};

void refresh_fonts(App& app, CommandCall& call, const Args&) {
    // The font cache is dropped before list_fonts is dispatched.
    with_state(app, [](AppState& s) { s.font_list_cache.reset(); });
    CommandCall list{"list_fonts", json::object(), call.caller, std::make_shared<FontCountReply>(app, call.reply)};
    // When no handler takes list_fonts, an empty array is resolved here, so the caller gets 0.
    if (!dispatch_command(app, list)) list.reply->resolve(json::array());
}

// Shows the main window and sends "lock:change" only when that window exists; the reply is null
// either way.
void lock_change(App& app, CommandCall& call, const Args&) {
    if (main_window(app)) {
        show_main_window(app);
        app.shell->send_event("lock:change", nullptr);
    }
    call.reply->resolve(nullptr);
}

}  // namespace

void open_settings_window(App& app) { open_opener_window(app, kSettingsWindow); }

// nlohmann::json objects keep keys sorted, which gives the byte order the header promises.
// Fractions become percentages: opacity 0.85 gives 85, tabScale 1.25 gives 125. installKind is the
// fixed text "mac".
json settings_snapshot_value(const Settings& s, const std::string& app_version, const SnapshotExtras& extras) {
    const auto text_or_null = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
    json out = json::object();
    out["anim"] = s.anim;
    out["appVersion"] = app_version;
    out["autoHide"] = s.autoHide;
    out["autostart"] = extras.autostart;
    out["editorFont"] = text_or_null(s.editorFont);
    out["editorSize"] = trunc_i32(s.editorSize);
    out["hotkey"] = s.hotkey;
    out["hotkeyActive"] = extras.hotkey_active;
    out["installKind"] = "mac";
    out["lastBackup"] = text_or_null(extras.last_backup);
    out["opacity"] = round_i32(s.opacity * 100.0);
    out["panelWidth"] = trunc_i32(s.panelWidth);
    out["tabFont"] = text_or_null(s.tabFont);
    out["tabOpacity"] = round_i32(s.tabOpacity * 100.0);
    out["tabScale"] = round_i32(s.tabScale * 100.0);
    out["themeLight"] = s.themeLight;
    return out;
}

// Failing to open the folder gives none. A failure while stepping ends the scan with the best name
// found so far.
std::optional<std::string> newest_backup_date(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::optional<std::string> newest;
    // The error_code form of increment reports failure through ec and does not throw.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        // Only the length, the prefix and the suffix are checked; the ten middle bytes can be
        // anything.
        if (name.size() != kBackupNameLength || name.compare(0, kBackupPrefix.size(), kBackupPrefix) != 0 ||
            name.compare(name.size() - kBackupSuffix.size(), kBackupSuffix.size(), kBackupSuffix) != 0)
            continue;
        if (!newest || name > *newest) newest = name;  // std::string compares bytes unsigned
    }
    if (!newest) return std::nullopt;
    // Bytes 6 to 15, the part between prefix and suffix.
    return newest->substr(kBackupPrefix.size(), 10);
}

void register_settings_commands() {
    register_command("settings_open", [](App& app, CommandCall& call, const Args&) {
        // The reply's shared_ptr is copied into the posted task, so it does not depend on call
        // living until the main loop runs.
        std::shared_ptr<Reply> reply = call.reply;
        if (!app.shell) {
            reply->resolve(nullptr);
            return;
        }
        app.shell->post_to_main([&app, reply] {
            open_settings_window(app);
            reply->resolve(nullptr);
        });
    });
    register_command("settings_snapshot",
                     [](App& app, CommandCall& call, const Args&) { call.reply->resolve(snapshot(app)); });
    register_command("settings_set_opacity", [](App& app, CommandCall& call, const Args& args) {
        // Opacity reads pct as an int32 while font size and scale read plain numbers. Opacity and
        // font size rebuild the tray menu, tab opacity does not.
        set_number(app, call, &Settings::opacity, args.int32("pct") / 100.0, "ui:opacity", Announce{true});
    });
    register_command("settings_set_tab_opacity", [](App& app, CommandCall& call, const Args& args) {
        set_number(app, call, &Settings::tabOpacity, args.int32("pct") / 100.0, "ui:tabOpacity", Announce{false});
    });
    register_command("settings_set_font_size", [](App& app, CommandCall& call, const Args& args) {
        set_number(app, call, &Settings::editorSize, args.number("px"), "ui:editorSize", Announce{true});
    });
    register_command("settings_set_scale", set_scale);
    register_command("settings_toggle_theme", [](App& app, CommandCall& call, const Args&) {
        toggle_flag(app, call, &Settings::themeLight, "ui:theme");
    });
    register_command("settings_toggle_anim", [](App& app, CommandCall& call, const Args&) {
        toggle_flag(app, call, &Settings::anim, "ui:anim");
    });
    register_command("settings_toggle_auto_hide", toggle_auto_hide);
    register_command("settings_reset_position", reset_position);
    register_command("settings_refresh_fonts", refresh_fonts);
    register_command("settings_lock_change", lock_change);
}

}  // namespace pelbo
