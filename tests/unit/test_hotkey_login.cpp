// The global hotkey's combinations and its command over a fake shortcut
// facility, and the autostart entry's quoting.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "core/json_files.h"
#include "core/router.h"
#include "fake_shell.h"
#include "services/hotkey.h"
#include "services/login_item.h"

using namespace pelbo;
using namespace pelbo::testkit;

namespace {

// A shortcut facility where some keys are held by another program.
class FakeHotkeys final : public HotkeyBackend {
public:
    // Refuses any accelerator listed in taken, as a shortcut held elsewhere, and otherwise records
    // it in bound.
    bool bind(const std::string& accelerator) override {
        if (taken.count(accelerator)) return false;
        bound.insert(accelerator);
        return true;
    }
    void unbind(const std::string& accelerator) override { bound.erase(accelerator); }
    std::set<std::string> taken;
    std::set<std::string> bound;
};

class HotkeyCommands : public ::testing::Test {
protected:
    // Each test starts with alt+space stored in the settings and <Alt>space bound through the
    // fake.
    void SetUp() override {
        set_hotkey_backend(&keys);
        register_hotkey_commands();
        t.app.state.settings.hotkey = "alt+space";
        ASSERT_TRUE(register_hotkey("alt+space"));
    }
    // Unsets the backend so no later test reaches this fixture's keys after they are destroyed.
    void TearDown() override { set_hotkey_backend(nullptr); }

    json run(const std::string& name, json args) {
        TestCall c = make_call(name, std::move(args), "settings");
        EXPECT_TRUE(dispatch_command(t.app, c.call));
        // A missing reply gives "no answer", which fails any expected value.
        return c.reply->value().value_or(json("no answer"));
    }

    FakeHotkeys keys;
    TestApp t;
};

}  // namespace

// Modifiers and key names match in any case and a leading space is ignored; letters become
// lowercase, ArrowUp becomes Up, Numpad1 KP_1 and Minus minus. A combination with no key, an empty
// one or an unknown modifier gives nothing.
TEST(HotkeyAccelerator, ReadsThePagesCombinationsInAnyCase) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"alt+space", "<Alt>space"},
        {"Alt+Space", "<Alt>space"},
        {"ctrl+alt+K", "<Control><Alt>k"},
        {"ctrl+shift+super+1", "<Control><Shift><Super>1"},
        {"alt+ArrowUp", "<Alt>Up"},
        {"ctrl+F12", "<Control>F12"},
        {"ctrl+Numpad1", "<Control>KP_1"},
        {"ctrl+Minus", "<Control>minus"},
        {" alt+space", "<Alt>space"},
        {"ctrl+alt+", std::nullopt},
        {"", std::nullopt},
        {"hyper+k", std::nullopt},
    };
    for (const auto& [combo, accelerator] : cases) EXPECT_EQ(hotkey_accelerator(combo), accelerator) << combo;
}

TEST_F(HotkeyCommands, ANewCombinationReplacesTheOldOne) {
    // The new binding replaces the old one and the combo is saved as typed, capitals included.
    EXPECT_EQ(run("settings_set_hotkey", {{"combo", "ctrl+alt+K"}}), true);
    EXPECT_EQ(keys.bound, (std::set<std::string>{"<Control><Alt>k"}));
    EXPECT_EQ(read_json(store_file_path(t.app, "settings")).value()["hotkey"], "ctrl+alt+K");
    EXPECT_TRUE(hotkey_active());
}

TEST_F(HotkeyCommands, ARefusedCombinationKeepsTheOldOneWorking) {
    keys.taken.insert("<Super>d");
    // A combo held by another program and one that does not parse are both refused, leaving
    // <Alt>space bound and the setting unchanged.
    for (const char* combo : {"super+d", "ctrl+alt+"}) {
        EXPECT_EQ(run("settings_set_hotkey", {{"combo", combo}}), false) << combo;
        EXPECT_EQ(keys.bound, (std::set<std::string>{"<Alt>space"})) << combo;
        EXPECT_EQ(t.app.state.settings.hotkey, "alt+space");
    }
}

TEST_F(HotkeyCommands, BlanksClearTheHotkey) {
    // Only spaces clears the hotkey: true is returned, nothing stays bound and the stored combo
    // becomes empty.
    EXPECT_EQ(run("settings_set_hotkey", {{"combo", "   "}}), true);
    EXPECT_TRUE(keys.bound.empty());
    EXPECT_EQ(t.app.state.settings.hotkey, "");
    EXPECT_FALSE(hotkey_active());
}

TEST_F(HotkeyCommands, RecordingLetsGoOfTheHotkeyAndTakesItBackAfter) {
    // While recording is on nothing is bound; switching it off binds the stored combo again.
    run("settings_hotkey_recording", {{"on", true}});
    EXPECT_TRUE(keys.bound.empty());
    run("settings_hotkey_recording", {{"on", false}});
    EXPECT_EQ(keys.bound, (std::set<std::string>{"<Alt>space"}));
    // A combination recorded meanwhile is registered as usual.
    run("settings_hotkey_recording", {{"on", true}});
    // alt+Space gives the same accelerator as the stored alt+space, so the bound set is unchanged.
    EXPECT_EQ(run("settings_set_hotkey", {{"combo", "alt+Space"}}), true);
    EXPECT_EQ(keys.bound, (std::set<std::string>{"<Alt>space"}));
}

TEST_F(HotkeyCommands, ATakenHotkeyAtStartIsToldOnTheMainPage) {
    set_hotkey_backend(&keys);  // nothing grabbed
    keys.taken.insert("<Alt>space");
    // With the main page listening, a stored hotkey that cannot be bound at start produces one
    // ui:toast naming the combo, and the setting is kept.
    main_page_listens(t.app);
    register_stored_hotkey(t.app);
    EXPECT_FALSE(hotkey_active());
    const auto events = t.shell.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "ui:toast");
    EXPECT_NE(events[0].payload.get<std::string>().find("alt+space"), std::string::npos);
    EXPECT_EQ(t.app.state.settings.hotkey, "alt+space");
}

TEST(DesktopExec, QuotesReservedCharactersAndDoublesPercent) {
    // Paths with a space or a reserved character are double-quoted; inside the quotes a backslash
    // goes before ", $ and `, and is itself doubled for the key file's string escaping, so " is
    // written as \\". A percent sign is doubled everywhere.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/pelbo", "/usr/bin/pelbo"},
        {"/opt/펠보/pelbo", "/opt/펠보/pelbo"},
        {"/opt/my apps/pelbo", "\"/opt/my apps/pelbo\""},
        {"/a\"b/pelbo", "\"/a\\\\\"b/pelbo\""},
        {"/a$b`c/pelbo", "\"/a\\\\$b\\\\`c/pelbo\""},
        {"/100%/pelbo", "/100%%/pelbo"},
    };
    for (const auto& [path, exec] : cases) EXPECT_EQ(desktop_exec_argument(path), exec) << path;
}

TEST(DesktopExec, TheWrittenEntryGivesBackThePathAndReplacesAtomically) {
    TestApp t;
    const auto entry = t.base / "autostart" / "com.pelbo.memo.desktop";
    // Each path is written over the same entry, so replacing an existing entry is exercised too.
    for (const std::string path : {"/opt/펠보 앱/pelbo", "/tmp/a\"b'c$d`e\\f g/pelbo", "/plain/pelbo"}) {
        ASSERT_TRUE(make_login_item(entry, path));
        EXPECT_EQ(login_item_state(entry), true);
        g_autoptr(GKeyFile) file = g_key_file_new();
        ASSERT_TRUE(g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr));
        g_autofree gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        ASSERT_NE(exec, nullptr);
        gchar** argv = nullptr;
        // Loading the key file undoes its string escaping and g_shell_parse_argv undoes the
        // quoting; the result must be exactly one argument equal to the path.
        ASSERT_TRUE(g_shell_parse_argv(exec, nullptr, &argv, nullptr)) << exec;
        EXPECT_EQ(g_strv_length(argv), 1u);
        EXPECT_EQ(std::string(argv[0]), path);
        g_strfreev(argv);
    }
    size_t files = 0;
    // After three writes only the entry itself should be a regular file in the folder.
    for (const auto& e : std::filesystem::directory_iterator(entry.parent_path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "no staging file left";
    // Removing the entry turns its state back to false.
    EXPECT_TRUE(remove_login_item(entry));
    EXPECT_EQ(login_item_state(entry), false);
}
