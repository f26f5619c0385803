// Font names, the font-override clean-up and its file safety.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "core/json_files.h"
#include "core/router.h"
#include "fake_shell.h"
#include "services/fonts.h"

namespace pelbo {
namespace {

// strip_font_faces removes a face attribute, with the space before it, from tags starting with
// font in any case right after '<', and counts each removal; even the face tail of data-face is
// taken. A value ends at its closing quote, at whitespace (U+3000 too) or at '>', an unclosed
// quote runs to '>', and a tag with no '>' or a space after '<' is left whole.
TEST(FontFaces, StripsEveryFaceOfFontTagsOnly) {
    struct Case {
        std::string html, want;
        size_t spots;
    };
    const std::vector<Case> cases = {
        {R"(<font face="Noto Sans">a</font> <font color="red" face=Gulim>b</font>)",
         R"(<font>a</font> <font color="red">b</font>)", 2},
        {R"(<FONT  FACE='x'>a</FONT>)", R"(<FONT>a</FONT>)", 1},
        {R"(<span face="x">a</span><fontx face=y>)", R"(<span face="x">a</span><fontx>)", 1},
        {R"(<font data-face="x">)", R"(<font data->)", 1},
        {"<font face=\"x\" <b>", "<font <b>", 1},
        {"a <font face=x", "a <font face=x", 0},
        {"<font face=가\xe3\x80\x80나>", "<font\xe3\x80\x80나>", 1},  // ideographic space ends the value
        {"<font\vface=x>", "<font\v>", 1},  // the vertical tab is not removed
        {"<font face=\"x>", "<font>", 1},
        {"< font face=x>", "< font face=x>", 0},
    };
    for (const auto& c : cases) {
        auto [out, spots] = strip_font_faces(c.html);
        EXPECT_EQ(out, c.want) << c.html;
        EXPECT_EQ(spots, c.spots) << c.html;
    }
}

// A name that is empty or only spaces means the stored font is removed; anything else is kept with
// its spaces.
TEST(FontNames, BlankRemovesAndOtherNamesStayAsGiven) {
    EXPECT_EQ(stored_font_name("   "), std::nullopt);
    EXPECT_EQ(stored_font_name(""), std::nullopt);
    EXPECT_EQ(stored_font_name(" Noto Sans "), " Noto Sans ");
}

// Runs against the fonts on the machine, so it checks only order and uniqueness, not particular
// names.
TEST(FontList, InstalledFamiliesAreSortedAndUnique) {
    const auto names = installed_font_families();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

struct FontFixture : ::testing::Test {
    testkit::TestApp t;
    FontFixture() {
        register_font_commands();
        t.shell.add_window("main");
    }
    json run(const std::string& name, json args = json::object()) {
        auto call = testkit::make_call(name, std::move(args), "settings");
        EXPECT_TRUE(dispatch_command(t.app, call.call));
        // Answers "unanswered" when no reply came, so a command that never replies fails the
        // comparison instead of crashing.
        return call.reply->value().value_or(json("unanswered"));
    }
    void write_memos(const json& memos) { ASSERT_TRUE(write_json_atomic(memos_path(t.app), memos)); }
    // Counts the entries in the backups folder, 0 while the folder does not exist.
    size_t backups() {
        std::error_code ec;
        if (!std::filesystem::is_directory(backups_dir(t.app), ec)) return 0;
        auto it = std::filesystem::directory_iterator(backups_dir(t.app));
        return static_cast<size_t>(std::distance(it, std::filesystem::directory_iterator()));
    }
};

TEST_F(FontFixture, SettingAFontAnnouncesItWithTheTabFollowing) {
    // Until the tab font is set on its own, it follows the editor font in the ui:fonts payload.
    run("settings_set_editor_font", json{{"name", "Noto Sans CJK KR"}});
    auto events = t.shell.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].name, "ui:fonts");
    EXPECT_EQ(events[0].payload, (json{{"editor", "Noto Sans CJK KR"}, {"tab", "Noto Sans CJK KR"}}));
    run("settings_set_tab_font", json{{"name", "DejaVu Sans"}});
    EXPECT_EQ(t.shell.events().back().payload, (json{{"editor", "Noto Sans CJK KR"}, {"tab", "DejaVu Sans"}}));
    // A blank editor name clears it to null, and the settings file keeps the key as an explicit
    // null rather than leaving it out.
    run("settings_set_editor_font", json{{"name", "  "}});
    EXPECT_EQ(t.shell.events().back().payload, (json{{"editor", nullptr}, {"tab", "DejaVu Sans"}}));
    auto stored = read_json(store_file_path(t.app, "settings"));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->value("editorFont", json("absent")).is_null());
    EXPECT_EQ((*stored)["tabFont"], "DejaVu Sans");
}

TEST_F(FontFixture, ClearRewritesTheMemosAfterABackup) {
    // Only memos a and c hold font faces (2 in a, 1 in c), giving 2 memos and 3 spots; the plain
    // memo and the string entry are carried over untouched.
    const json memos = json::array({
        json{{"id", "a"}, {"html", R"(<font face="A B">x</font><font face=C color="red">y</font>)"}, {"title", "t"}},
        json{{"id", "b"}, {"html", "<div>plain</div>"}},
        "not a memo",
        json{{"id", "c"}, {"html", "<font face=D>z</font>"}},
    });
    write_memos(memos);
    const auto before = read_file_bytes(memos_path(t.app));
    EXPECT_EQ(run("font_override_count"), (json{{"memos", 2}, {"spots", 3}}));
    t.shell.clear_events();
    EXPECT_EQ(run("font_override_clear"), (json{{"ok", true}, {"memos", 2}, {"spots", 3}}));
    auto after = read_json(memos_path(t.app));
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)[0]["html"], R"(<font>x</font><font color="red">y</font>)");
    EXPECT_EQ((*after)[0]["title"], "t");
    EXPECT_EQ((*after)[2], "not a memo");
    EXPECT_EQ((*after)[3]["html"], "<font>z</font>");
    // One backup is taken before the rewrite, named with the fixed prefix and holding the memo
    // file's old bytes exactly.
    ASSERT_EQ(backups(), 1u);
    auto entry = *std::filesystem::directory_iterator(backups_dir(t.app));
    EXPECT_EQ(entry.path().filename().string().rfind("memos-글씨체통일전-", 0), 0u);
    EXPECT_EQ(read_file_bytes(entry.path()), before);
    // After the rewrite the page is told to reload memos and then shown a toast with the counts.
    EXPECT_EQ(t.shell.event_names(), (std::vector<std::string>{"memos:reload", "ui:toast"}));
    EXPECT_EQ(t.shell.events()[1].payload, "메모 2개 · 3곳을 기본 글씨체로 바꿨어요");
    // Nothing left: no backup, no write.
    EXPECT_EQ(run("font_override_clear"), (json{{"ok", true}, {"memos", 0}, {"spots", 0}}));
    // A second clear finds nothing, so it takes no backup.
    EXPECT_EQ(backups(), 1u);
}

TEST_F(FontFixture, AnUnwritableBackupFolderChangesNothing) {
    // Root ignores the 0500 mode, so the refused write this test needs cannot happen.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    write_memos(json::array({json{{"html", "<font face=x>a</font>"}}}));
    const auto before = read_file_bytes(memos_path(t.app));
    std::filesystem::create_directories(backups_dir(t.app));
    ::chmod(backups_dir(t.app).c_str(), 0500);
    // With the backup folder read-only the backup fails, the reply names it and the memo file
    // keeps its bytes; the mode is put back so the temporary folder can be removed.
    EXPECT_EQ(run("font_override_clear"), (json{{"ok", false}, {"reason", "backup"}}));
    ::chmod(backups_dir(t.app).c_str(), 0700);
    EXPECT_EQ(read_file_bytes(memos_path(t.app)), before);
}

TEST_F(FontFixture, AnUnreadableMemoFileCountsNothing) {
    std::ofstream(memos_path(t.app)) << "{broken";
    // Unparseable JSON counts as no memos, and clearing reports failure without a reason.
    EXPECT_EQ(run("font_override_count"), (json{{"memos", 0}, {"spots", 0}}));
    EXPECT_EQ(run("font_override_clear"), (json{{"ok", false}}));
}

TEST_F(FontFixture, ASaveDuringTheCleanUpWaitsAndLandsAfterIt) {
    write_memos(json::array({json{{"html", "<font face=x>a</font>"}}}));
    // Hold the memo file's write lock as the clean-up does; a save must wait.
    auto held = hold_file_writes(memos_path(t.app));
    std::atomic<bool> saved{false};
    std::thread saver([&] {
        write_json_atomic(memos_path(t.app), json::array({json{{"html", "later"}}}));
        saved = true;
    });
    // 100 ms gives the saver time to reach the lock; it must still be waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(saved);
    held.unlock();
    saver.join();
    // Once the lock is released the save goes through, and its content is what remains.
    EXPECT_EQ((*read_json(memos_path(t.app)))[0]["html"], "later");
}

}  // namespace
}  // namespace pelbo
