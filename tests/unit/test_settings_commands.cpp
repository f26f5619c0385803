// The settings window's commands and snapshot, the tray menu and the show or
// hide toggle, over the fake shell.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "core/json_files.h"
#include "core/router.h"
#include "fake_shell.h"
#include "services/settings.h"
#include "services/tray.h"

using namespace pelbo;
using namespace pelbo::testkit;

namespace {

class SettingsCommands : public ::testing::Test {
protected:
    void SetUp() override {
        register_settings_commands();
        main = t.shell.add_window("main", IntRect{1166, 0, 754, 460});
        register_window_handle(t.app, main);
    }

    // Dispatches the command and waits for its reply. An error comes back as the string "error: "
    // plus its text, and a reply with no value comes back as "no answer", so tests can compare the
    // result directly. A failed dispatch or a reply that never arrives fails the test but still
    // returns.
    json run(const std::string& name, json args = json::object()) {
        TestCall c = make_call(name, std::move(args), "settings");
        EXPECT_TRUE(dispatch_command(t.app, c.call)) << name;
        EXPECT_TRUE(c.reply->wait()) << name;
        if (c.reply->error()) return json("error: " + *c.reply->error());
        return c.reply->value().value_or(json("no answer"));
    }

    // Reads the settings store file as the last save left it. A missing or unreadable file gives a
    // null json, so contains() is false on it.
    json stored() { return read_json(store_file_path(t.app, "settings")).value_or(json()); }

    TestApp t;
    WindowHandle main;
};

}  // namespace

TEST(SettingsSnapshot, ConvertsUnitsRoundingAwayFromZeroAndSaturating) {
    struct Case {
        double opacity, tab_scale, panel_width, editor_size;
        int opacity_pct, scale_pct, width, size;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0.625, 1.125, 412.9, -3.7, 63, 113, 412, -3},
        {-0.625, 30000000.0, 320.0, 14.0, -63, 2147483647, 320, 14},
        {nan, -1e12, nan, 1e300, 0, -2147483647 - 1, 0, 2147483647},
    };
    for (const Case& c : cases) {
        Settings s;
        s.opacity = c.opacity;
        s.tabScale = c.tab_scale;
        s.panelWidth = c.panel_width;
        s.editorSize = c.editor_size;
        const json snap = settings_snapshot_value(s, "1.1.1", {});
        EXPECT_EQ(snap["opacity"], c.opacity_pct);
        EXPECT_EQ(snap["tabScale"], c.scale_pct);
        EXPECT_EQ(snap["panelWidth"], c.width);
        EXPECT_EQ(snap["editorSize"], c.size);
    }
}

// The snapshot's keys must come out in byte order. For example, "autoHide" sorts before
// "autostart" because 'H' (0x48) is lower than 's' (0x73).
TEST(SettingsSnapshot, HoldsEveryKeyInByteOrder) {
    Settings s;
    s.editorFont = "Noto Sans";
    const json snap = settings_snapshot_value(s, "1.1.1", SnapshotExtras{true, "2026-01-31", false});
    std::vector<std::string> keys;
    for (auto it = snap.begin(); it != snap.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"anim", "appVersion", "autoHide", "autostart", "editorFont",
                                              "editorSize", "hotkey", "hotkeyActive", "installKind", "lastBackup",
                                              "opacity", "panelWidth", "tabFont", "tabOpacity", "tabScale",
                                              "themeLight"}));
    EXPECT_EQ(snap["editorFont"], "Noto Sans");
    // A font that was never set appears as null, not as an empty string.
    EXPECT_TRUE(snap["tabFont"].is_null());
    EXPECT_EQ(snap["lastBackup"], "2026-01-31");
    // The hotkey comes from a default-constructed Settings, because only editorFont was changed.
    EXPECT_EQ(snap["hotkey"], "alt+space");
    EXPECT_EQ(snap["hotkeyActive"], false);
}

// Only names shaped like memos-dddd-dd-dd.json count. Unpadded dates, a .tmp suffix, another
// prefix and a non-date middle are all skipped. An empty folder and a missing folder both give
// nullopt rather than an error.
TEST(NewestBackupDate, TakesTheGreatestNameOfTheDailyShapeOnly) {
    TestApp t;
    const auto folder = t.base / "backups";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(newest_backup_date(folder), std::nullopt);
    EXPECT_EQ(newest_backup_date(t.base / "missing"), std::nullopt);
    for (const char* name : {"memos-2026-01-05.json", "memos-2026-01-31.json", "memos-복구전-1767225600.json",
                             "memos-2026-1-5.json", "memos-2026-02-01.json.tmp", "notes-2026-12-31.json"})
        std::ofstream(folder / name) << "[]";
    EXPECT_EQ(newest_backup_date(folder), "2026-01-31");
    // The shape is checked by position, not by digits, so "zzzz-zz-zz" passes. It also wins,
    // because it compares greater than any digit string.
    std::ofstream(folder / "memos-zzzz-zz-zz.json") << "[]";
    EXPECT_EQ(newest_backup_date(folder), "zzzz-zz-zz");
}

// Whole percents are stored as fractions, with no clamping: 55 becomes 0.55 and 250 becomes 2.5. A
// font size is taken in pixels and may be fractional. Each accepted setter sends one ui: event.
// The refused call sends none, so "ui:opacity" is still counted once.
TEST_F(SettingsCommands, SettersStoreWholePercentAsFractionsAndTellThePages) {
    EXPECT_EQ(run("settings_set_tab_opacity", {{"pct", 55}}), nullptr);
    EXPECT_DOUBLE_EQ(t.app.state.settings.tabOpacity, 0.55);
    EXPECT_DOUBLE_EQ(stored()["tabOpacity"].get<double>(), 0.55);
    EXPECT_EQ(run("settings_set_opacity", {{"pct", 250}}), nullptr);
    EXPECT_DOUBLE_EQ(stored()["opacity"].get<double>(), 2.5);
    EXPECT_EQ(run("settings_set_font_size", {{"px", 13.5}}), nullptr);
    EXPECT_DOUBLE_EQ(stored()["editorSize"].get<double>(), 13.5);
    // A fraction of a percent is refused before anything changes.
    EXPECT_EQ(run("settings_set_opacity", {{"pct", 12.5}}).get<std::string>().rfind("error: invalid args `pct`", 0), 0u);
    EXPECT_DOUBLE_EQ(t.app.state.settings.opacity, 2.5);
    const auto names = t.shell.event_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "ui:tabOpacity"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "ui:opacity"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "ui:editorSize"), 1);
}

// Each toggle answers the new value, saves it and sends "ui:theme" with that value. The default is
// dark, so the first toggle answers true.
TEST_F(SettingsCommands, ThemeToggleFlipsWritesAndAnnouncesEachTime) {
    EXPECT_EQ(run("settings_toggle_theme"), true);
    EXPECT_EQ(stored()["themeLight"], true);
    EXPECT_EQ(run("settings_toggle_theme"), false);
    EXPECT_EQ(stored()["themeLight"], false);
    std::vector<json> themes;
    for (const auto& e : t.shell.events())
        if (e.name == "ui:theme") themes.push_back(e.payload);
    EXPECT_EQ(themes, (std::vector<json>{true, false}));
}

TEST_F(SettingsCommands, TurningAutoHideOffShowsTheRailAndHidesTheHint) {
    const WindowHandle hint = t.shell.add_window("hint", IntRect{}, 1.0, true);
    t.shell.hide_window(main);
    t.app.state.settings.autoHide = true;
    t.app.state.auto_hide_shown = false;
    // Turning auto-hide off shows the rail and hides the hint. It also resets auto_hide_shown to
    // nullopt, which is the state used while auto-hide is off.
    EXPECT_EQ(run("settings_toggle_auto_hide"), false);
    EXPECT_EQ(t.shell.is_visible(main), true);
    EXPECT_EQ(t.shell.is_visible(hint), false);
    EXPECT_EQ(t.app.state.auto_hide_shown, std::nullopt);
    // Turning it on changes no window now.
    EXPECT_EQ(run("settings_toggle_auto_hide"), true);
    EXPECT_EQ(t.shell.is_visible(main), true);
}

// Turning auto-hide on builds the hint window at once, hidden and ignoring the cursor. Later off
// and on toggles reuse it, so "build_window hint" is called once in all.
TEST_F(SettingsCommands, TurningAutoHideOnBuildsTheHintStripOnce) {
    ASSERT_FALSE(t.shell.window("hint"));
    EXPECT_EQ(run("settings_toggle_auto_hide"), true);
    const auto hint = t.shell.window("hint");
    ASSERT_TRUE(hint) << "ready before the pointer leaves the rail";
    EXPECT_FALSE(hint->visible);
    EXPECT_TRUE(hint->ignore_cursor);
    EXPECT_EQ(run("settings_toggle_auto_hide"), false);
    EXPECT_EQ(run("settings_toggle_auto_hide"), true);
    EXPECT_EQ(calls_starting(t.shell, "build_window hint"), 1u);
}

// Resetting the position removes x and y from the store and sends "side:changed" with the side as
// it stands, here "left".
TEST_F(SettingsCommands, ResetPositionDropsTheSavedPlaceAndSaysTheSideAgain) {
    t.app.state.settings.position = std::make_pair(100.0, 20.0);
    t.app.state.settings.side = "left";
    EXPECT_EQ(run("settings_reset_position"), nullptr);
    EXPECT_FALSE(stored().contains("x"));
    EXPECT_FALSE(stored().contains("y"));
    const auto events = t.shell.events();
    auto it = std::find_if(events.begin(), events.end(), [](const SentEvent& e) { return e.name == "side:changed"; });
    ASSERT_NE(it, events.end());
    EXPECT_EQ(it->payload, "left");
}

TEST_F(SettingsCommands, RefreshingFontsAnswersTheCountWithoutAFontLister) {
    // Other tests of this binary may have installed the lister.
    const CommandHandler lister = registered_command("list_fonts");
    register_command("list_fonts", {});
    t.app.state.font_list_cache = std::vector<std::string>{"A"};
    // With no lister to call, the refresh clears the cached list and answers a count of 0.
    EXPECT_EQ(run("settings_refresh_fonts"), 0);
    EXPECT_EQ(t.app.state.font_list_cache, std::nullopt);
    register_command("list_fonts", lister);
}

// Separators have an empty id and show here as "-". The store build drops only the fourth entry,
// the update check.
TEST(TrayMenu, ReadsTopToBottomAndAStoreBuildHasNoUpdateCheck) {
    const auto labels = [](bool store) {
        std::vector<std::string> out;
        for (const auto& item : build_tray_menu(store)) out.push_back(item.id.empty() ? "-" : item.label);
        return out;
    };
    EXPECT_EQ(labels(false), (std::vector<std::string>{"설정", "기능 설명서", "-", "업데이트 확인", "업데이트 내역", "-", "종료"}));
    EXPECT_EQ(labels(true), (std::vector<std::string>{"설정", "기능 설명서", "-", "업데이트 내역", "-", "종료"}));
}

// Runs once with auto-hide off and once with it on. With it on, auto_hide_shown follows the
// window, false after hiding and true after showing. With it off it stays nullopt. Every show
// hides the hint and sets main always-on-top again, so there are at least two such calls, but main
// is never focused.
TEST_F(SettingsCommands, ToggleHidesAShownWindowAndShowsAHiddenOneOnTop) {
    const WindowHandle hint = t.shell.add_window("hint", IntRect{}, 1.0, true);
    for (bool auto_hide : {false, true}) {
        t.app.state.settings.autoHide = auto_hide;
        t.app.state.auto_hide_shown.reset();
        toggle_main_window(t.app);
        EXPECT_EQ(t.shell.is_visible(main), false);
        EXPECT_EQ(t.app.state.auto_hide_shown, auto_hide ? std::optional<bool>(false) : std::nullopt);
        toggle_main_window(t.app);
        EXPECT_EQ(t.shell.is_visible(main), true);
        EXPECT_EQ(t.shell.is_visible(hint), false);
        EXPECT_EQ(t.app.state.auto_hide_shown, auto_hide ? std::optional<bool>(true) : std::nullopt);
    }
    EXPECT_GE(calls_starting(t.shell, "set_always_on_top main"), 2u);
    EXPECT_EQ(calls_starting(t.shell, "focus_window main"), 0u);
}

// Only the release of the primary button toggles the window. A primary press and releases of the
// secondary or middle button leave main shown.
TEST_F(SettingsCommands, OnlyThePrimaryReleaseToggles) {
    on_tray_click(t.app, TrayButton::Primary, TrayButtonState::Down);
    on_tray_click(t.app, TrayButton::Secondary, TrayButtonState::Up);
    on_tray_click(t.app, TrayButton::Middle, TrayButtonState::Up);
    EXPECT_EQ(t.shell.is_visible(main), true);
    on_tray_click(t.app, TrayButton::Primary, TrayButtonState::Up);
    EXPECT_EQ(t.shell.is_visible(main), false);
}
