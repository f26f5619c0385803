/*
 * Tests the backup service and startup housekeeping. The pure helpers are checked directly: UTC
 * day strings, HTML escaping, picture inlining restricted to regular files inside the pictures
 * folder, and the rule that refuses to write over the data folder's own files. The backup and
 * restore jobs run through TestApp, whose FakeShell answers file and message dialogs on the
 * calling thread by default, so results are checked right after each call. Further tests cover the
 * gate between page saves and whole-file rewrites, and startup_maintenance pruning of daily copies
 * and of unreferenced old pictures.
 */
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/memo_file_gate.h"
#include "core/router.h"
#include "fake_shell.h"
#include "services/backup.h"
#include "services/housekeeping.h"
#include "temp_dir.h"

namespace pelbo {
namespace {

namespace fs = std::filesystem;
using testkit::make_call;
using testkit::TestApp;

TEST(BackupDates, CivilDateOfTheUtcDay) {
    // Times are given in nanoseconds as uint128, and second is 10^9 of them.
    const uint128 second = 1000000000u;
    EXPECT_EQ(ymd_from_nanos(0), "1970-01-01");
    // 86399 s plus 999999999 ns is the last nanosecond of the first day, which still maps to that
    // day.
    EXPECT_EQ(ymd_from_nanos(uint128(86399) * second + 999999999u), "1970-01-01");
    EXPECT_EQ(ymd_from_nanos(uint128(1773014400) * second), "2026-03-09");
    EXPECT_EQ(ymd_from_nanos(uint128(951782400) * second), "2000-02-29");
    // A year past four digits is printed in full.
    EXPECT_EQ(ymd_from_nanos(uint128(253402300800) * second), "10000-01-01");
}

TEST(BackupExport, EscapesInTheGivenOrder) {
    // The "&" of "&amp;" becomes "&amp;amp;" while "&lt;" is not escaped twice, so "&" is handled
    // before the other characters. The single quote is left as it is.
    EXPECT_EQ(html_escape(R"(<a href="x">&amp;'</a>)"), "&lt;a href=&quot;x&quot;&gt;&amp;amp;'&lt;/a&gt;");
    // Every occurrence is replaced, and the replacement may be longer than one byte.
    EXPECT_EQ(replace_byte("a.b.c", '.', "::"), "a::b::c");
}

// The images folder holds pictures with upper- and lower-case extensions, one without an extension
// and one with a non-ASCII name. It also holds a link to a file outside the folder and a folder
// whose name ends in ".png".
struct ExportFolder {
    TempDir dir;
    fs::path images = dir.path() / "images";
    ExportFolder() {
        TempDir::write(images / "1.png", "PNG");
        TempDir::write(images / "2.JPG", "JPEG");
        TempDir::write(images / "3", "RAW");
        TempDir::write(images / "한 장.webp", "WEBP");
        TempDir::write(dir.path() / "secret", "KEY");
        fs::create_symlink(dir.path() / "secret", images / "4.png");
        fs::create_directories(images / "sub.png");
    }
    std::string src(const std::string& address) { return R"(<img src=")" + address + R"(">)"; }
};

TEST(BackupExport, InlinesOnlyRegularFilesOfThePicturesFolder) {
    ExportFolder f;
    const std::string root = f.images.string();
    struct Case {
        std::string address;
        std::string inlined;  // empty: the address stays
    };
    // The MIME type follows the extension without regard to case, and a file without one is
    // treated as PNG. A query string is dropped, and percent escapes, including an escaped leading
    // slash, are decoded before the file is looked up.
    const std::vector<Case> cases = {
        {"asset://localhost/" + root + "/1.png", "data:image/png;base64,UE5H"},
        {"http://asset.localhost/" + root + "/1.png", "data:image/png;base64,UE5H"},
        {"file://" + root + "/2.JPG?v=3", "data:image/jpeg;base64,SlBFRw=="},
        {"file://" + root + "/3", "data:image/png;base64,UkFX"},
        {"asset://localhost/%2F" + root.substr(1) + "/%ED%95%9C%20%EC%9E%A5.webp", "data:image/webp;base64,V0VCUA=="},
        // Outside the pictures folder, directly, through "..", through a link, or a folder.
        {"file://" + f.dir.path().string() + "/secret", ""},
        {"file://" + root + "/../secret", ""},
        {"asset://localhost/" + root + "/4.png", ""},
        {"asset://localhost/" + root + "/sub.png", ""},
        {"file:///etc/passwd", ""},
        {"asset://localhost/" + root + "/missing.png", ""},
        {"assets/pelbo-logo.png", ""},
        {"https://example.com/1.png", ""},
        {"data:image/png;base64,AAAA", ""},
        {"file://" + root + "/1.png%", ""},
    };
    for (const Case& c : cases) {
        const std::string expected = f.src(c.inlined.empty() ? c.address : c.inlined);
        // The expected text is the same img tag, with the address swapped only in the cases that
        // inline.
        EXPECT_EQ(inline_pictures(f.src(c.address), f.images), expected) << c.address;
    }
    // An address without its closing quote is copied as it is.
    EXPECT_EQ(inline_pictures("a<img src=\"file://" + root + "/1.png", f.images), "a<img src=\"file://" + root + "/1.png");
}

// The first element escapes its title and copies its html as it is. The second, with an empty
// title and a non-string html, gets the placeholder title and an empty body. The third, which is
// not an object, gets the default border colour. The heading counts all three elements.
TEST(BackupExport, DocumentHoldsOneArticlePerElement) {
    TempDir dir;
    const json memos = json::parse(R"([
        {"title": "<b> & \"q\" 'a'", "color": "#fff", "html": "<p>x</p>"},
        {"title": "", "color": "", "html": 5},
        7
    ])");
    const std::string doc = export_document(memos, "2026-03-09", dir.path() / "images");
    EXPECT_EQ(doc.substr(0, 16), "<!DOCTYPE html>\n");
    EXPECT_NE(doc.find("ul.todo li::before{content:'\u2610 ';}\n"), std::string::npos);
    const std::string tail =
        "</style></head><body>\n<h1>메모 3개 \u00b7 2026-03-09</h1>\n"
        "<article style=\"border-left:6px solid #fff\"><h2>&lt;b&gt; &amp; &quot;q&quot; 'a'</h2>"
        "<div class=\"body\"><p>x</p></div></article>\n"
        "<article style=\"border-left:6px solid \"><h2>(제목 없음)</h2><div class=\"body\"></div></article>\n"
        "<article style=\"border-left:6px solid #ccc\"><h2>(제목 없음)</h2><div class=\"body\"></div></article>\n"
        "</body></html>";
    ASSERT_GE(doc.size(), tail.size());
    EXPECT_EQ(doc.substr(doc.size() - tail.size()), tail);

    // A null memo list gives a count of 0 and no articles.
    const std::string empty = export_document(json(nullptr), "2026-03-09", dir.path());
    EXPECT_NE(empty.find("<h1>메모 0개 \u00b7 2026-03-09</h1>\n\n</body></html>"), std::string::npos);
}

// Both the data folder and any path inside it are refused, including files that do not exist yet,
// paths that go through a link to the folder, and the real file behind the memo-file link. The
// backups subfolder and unrelated files are allowed.
TEST(BackupTargets, RefusesTheDataFoldersOwnFiles) {
    TempDir dir;
    const fs::path data = dir.path() / "data";
    fs::create_directories(data / "backups");
    fs::create_directories(dir.path() / "elsewhere");
    TempDir::write(dir.path() / "elsewhere" / "memos.json", "[]");
    fs::create_symlink(dir.path() / "elsewhere" / "memos.json", data / "memos.json");
    fs::create_symlink(data, dir.path() / "link-to-data");
    EXPECT_TRUE(is_working_file_target(data / "memos.json", data));
    EXPECT_TRUE(is_working_file_target(dir.path() / "elsewhere" / "memos.json", data));  // the memo file behind its link
    EXPECT_TRUE(is_working_file_target(data / "settings.json", data));
    EXPECT_TRUE(is_working_file_target(data / "images" / "1.png", data));
    EXPECT_TRUE(is_working_file_target(dir.path() / "link-to-data" / "trash.json", data));
    EXPECT_TRUE(is_working_file_target(data, data));
    EXPECT_FALSE(is_working_file_target(data / "backups" / "mine.json", data));
    EXPECT_FALSE(is_working_file_target(dir.path() / "elsewhere" / "백업.json", data));
}

// --- the jobs, with the fake shell's dialogs ---------------------------------

struct BackupJobs : ::testing::Test {
    TestApp t;
    fs::path memo_file() { return data_dir(t.app) / "memos.json"; }
    // Lists the files in the backups folder whose names begin with the safety-copy prefix.
    std::vector<fs::path> safety_copies() {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(backups_dir(t.app)))
            if (e.path().filename().string().rfind("memos-복구전-", 0) == 0) out.push_back(e.path());
        return out;
    }
};

// The backup must be an exact byte copy, followed by one confirmation message. The suggested name
// carries today's day string.
TEST_F(BackupJobs, BackupIsAByteCopyAndNeverTheMemoFileItself) {
    TempDir out;
    const std::string bytes = "[ {\"id\": \"a\"} ]\n";
    TempDir::write(memo_file(), bytes);
    t.shell.set_file_choice((out.path() / "copy.json").string());
    backup_memos_to_file(t.app);
    EXPECT_EQ(TempDir::read(out.path() / "copy.json"), bytes);
    ASSERT_EQ(t.shell.messages().size(), 1u);
    EXPECT_EQ(t.shell.messages()[0].text, "백업을 저장했습니다\n" + (out.path() / "copy.json").string());
    EXPECT_EQ(t.shell.messages()[0].title, "Pelbo");
    ASSERT_EQ(t.shell.file_dialogs().size(), 1u);
    EXPECT_EQ(t.shell.file_dialogs()[0].suggested_name, "메모백업-" + today_ymd() + ".json");

    t.shell.set_file_choice(data_dir(t.app).string() + "/settings.json");
    backup_memos_to_file(t.app);
    EXPECT_FALSE(fs::exists(data_dir(t.app) / "settings.json"));
    // Choosing a file in the data folder writes nothing and shows no further message.
    EXPECT_EQ(t.shell.messages().size(), 1u);
}

TEST_F(BackupJobs, RestoreRefusesWhatIsNoArray) {
    TempDir in;
    TempDir::write(memo_file(), "[1]");
    // An object, text that is not JSON, and a JSON string that merely contains brackets are each
    // rejected. The memo file stays as it was and no safety copy is made.
    for (const std::string text : {"{\"a\": 1}", "not json", "\"[]\""}) {
        TempDir::write(in.path() / "b.json", text);
        t.shell.set_file_choice((in.path() / "b.json").string());
        restore_from_backup(t.app);
        ASSERT_FALSE(t.shell.messages().empty());
        EXPECT_EQ(t.shell.messages().back().text, "이 파일은 메모 백업이 아닙니다") << text;
    }
    EXPECT_EQ(TempDir::read(memo_file()), "[1]");
    EXPECT_TRUE(safety_copies().empty());
}

TEST_F(BackupJobs, RestoreKeepsASafetyCopyAndAsksThePagesToReload) {
    TempDir in;
    TempDir::write(memo_file(), "[\"old\"]");
    TempDir::write(in.path() / "b.json", "[{\"id\": \"r\"}]");
    t.shell.set_file_choice((in.path() / "b.json").string());

    // Answering Cancel at the confirmation leaves the file as it was and sends no event.
    t.shell.set_message_answer(false);  // Cancel at the confirmation
    restore_from_backup(t.app);
    EXPECT_EQ(TempDir::read(memo_file()), "[\"old\"]");
    EXPECT_TRUE(t.shell.event_names().empty());

    t.shell.set_message_answer(true);
    restore_from_backup(t.app);
    // The files are compared as parsed JSON, so only the content has to match.
    EXPECT_EQ(json::parse(TempDir::read(memo_file())), json::parse("[{\"id\": \"r\"}]"));
    auto copies = safety_copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(TempDir::read(copies[0]), "[\"old\"]");
    EXPECT_EQ(t.shell.event_names(), std::vector<std::string>{"memos:reload"});
    EXPECT_EQ(t.shell.messages().back().text, "복구했습니다");
    // messages()[0] is the confirmation that was cancelled, so index 1 is this restore's
    // confirmation, which offers Cancel.
    EXPECT_EQ(t.shell.messages()[1].title, "복구");
    EXPECT_TRUE(t.shell.messages()[1].with_cancel);

    // A second restore adds a second safety copy instead of overwriting the first.
    restore_from_backup(t.app);
    EXPECT_EQ(safety_copies().size(), 2u);
}

TEST_F(BackupJobs, RestoreStopsWhenNoSafetyCopyCanBeMade) {
    TempDir in;
    TempDir::write(memo_file(), "[\"old\"]");
    TempDir::write(in.path() / "b.json", "[]");
    t.shell.set_file_choice((in.path() / "b.json").string());
    // A file where the backups folder should be: no safety copy can be written.
    TempDir::write(data_dir(t.app) / "backups", "");
    restore_from_backup(t.app);
    EXPECT_EQ(t.shell.messages().back().text, "바꾸기 전 상태를 보관하지 못해 복구하지 않았습니다");
    EXPECT_EQ(TempDir::read(memo_file()), "[\"old\"]");
    EXPECT_TRUE(t.shell.event_names().empty());
}

TEST(MemoFileGate, PageSavesAreRefusedWhileARewriteHoldsIt) {
    ASSERT_TRUE(begin_page_save());
    end_page_save();
    {
        MemoFileRewrite rewrite;
        EXPECT_FALSE(begin_page_save());
        // The reload ends the wait at once; without it the wait times out.
        const auto start = std::chrono::steady_clock::now();
        // The callback signals the reload from another thread. The limit is 20 s, so finishing
        // under 10 s shows the signal ended the wait.
        rewrite.reload_pages([] { std::thread([] { memo_file_reloaded(); }).detach(); }, std::chrono::seconds(20));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        // Saves stay refused after the reload for as long as the rewrite is alive. They are
        // allowed again once it leaves scope.
        EXPECT_FALSE(begin_page_save());
    }
    ASSERT_TRUE(begin_page_save());
    end_page_save();
}

TEST(MemoFileGate, ARewriteWaitsForTheSaveInProgress) {
    ASSERT_TRUE(begin_page_save());
    std::atomic<bool> holding{false};
    std::thread restore([&] {
        MemoFileRewrite rewrite;
        holding = true;
    });
    // After 100 ms the rewrite must still be blocked behind the open save. end_page_save then lets
    // it through.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(holding.load());
    end_page_save();
    restore.join();
    EXPECT_TRUE(holding.load());
}

// --- housekeeping ---------------------------------------------------------------

TEST(Housekeeping, DailyCopyNamesAndPruning) {
    // Only the shape of the name is checked: "memos-", then 4, 2 and 2 characters separated by
    // dashes, then ".json". The characters need not be digits, so "zzzz" passes.
    EXPECT_TRUE(is_daily_backup_name("memos-2026-01-05.json"));
    EXPECT_TRUE(is_daily_backup_name("memos-zzzz-zz-zz.json"));
    EXPECT_FALSE(is_daily_backup_name("memos-2026-1-5.json"));
    EXPECT_FALSE(is_daily_backup_name("memos-복구전-1700000000000000000.json"));
    std::vector<std::string> names = {"memos-zzzz-zz-zz.json", "memos-복구전-1.json", "other.json"};
    for (int day = 1; day <= 9; ++day) names.push_back("memos-2026-01-0" + std::to_string(day) + ".json");
    // With the zzzz copy there are ten daily names. Keeping the seven newest prunes the three
    // oldest, and zzzz counts as the newest.
    EXPECT_EQ(daily_copies_to_prune(names),
              (std::vector<std::string>{"memos-2026-01-01.json", "memos-2026-01-02.json", "memos-2026-01-03.json"}));
    // This keeps the three leading entries and the first seven dated copies: eight daily names in
    // all, so only the oldest one is pruned.
    names.resize(3 + 7);
    EXPECT_EQ(daily_copies_to_prune(names), (std::vector<std::string>{"memos-2026-01-01.json"}));
}

struct Pictures : ::testing::Test {
    TestApp t;
    fs::path images() { return data_dir(t.app) / "images"; }
    void old_picture(const std::string& name) {
        TempDir::write(images() / name, "P");
        // Both the access and modification times are set far in the past, so the picture counts as
        // old.
        const struct utimbuf long_ago = {1000000, 1000000};
        ::utime((images() / name).c_str(), &long_ago);
    }
};

TEST_F(Pictures, KeepsWhatAnythingMentionsAndNewPictures) {
    // 5.png is kept even though only "15.png" appears, because its name occurs inside that text.
    // 66.png is new and is kept. 1.png is old and unmentioned and is deleted. A mention only in
    // backups/broken.json does not keep 55.png.
    for (const char* name : {"1.png", "5.png", "22.png", "33.png", "44.png", "55.png"}) old_picture(name);
    TempDir::write(images() / "66.png", "saved just now");
    TempDir::write(data_dir(t.app) / "memos.json", R"([{"html": "<img src=\"asset://localhost/x/15.png\">"}])");
    TempDir::write(data_dir(t.app) / "trash.json", R"([{"memo": {"html": "22.png"}}])");
    TempDir::write(backups_dir(t.app) / "memos-복구전-1.json", "[\"33.png\"]");
    TempDir::write(data_dir(t.app) / "memos.before-store.json", "[\"44.png\"]");
    TempDir::write(backups_dir(t.app) / "broken.json", "\xff 55.png");
    startup_maintenance(t.app);
    for (const char* kept : {"5.png", "22.png", "33.png", "44.png", "66.png"}) EXPECT_TRUE(fs::exists(images() / kept)) << kept;
    for (const char* gone : {"1.png", "55.png"}) EXPECT_FALSE(fs::exists(images() / gone)) << gone;
    // Today's daily copy was made from the memo file.
    EXPECT_EQ(TempDir::read(backups_dir(t.app) / ("memos-" + today_ymd() + ".json")),
              TempDir::read(data_dir(t.app) / "memos.json"));
}

TEST_F(Pictures, DeletesNothingWhenTheMemoFileOrTrashIsDamaged) {
    // Each round resets both files to "[]" and then breaks one of them. With either file damaged,
    // no picture may be deleted.
    for (const char* damaged : {"memos.json", "trash.json"}) {
        old_picture("1.png");
        TempDir::write(data_dir(t.app) / "memos.json", "[]");
        TempDir::write(data_dir(t.app) / "trash.json", "[]");
        TempDir::write(data_dir(t.app) / damaged, "[{\"html\": \"1.png\"");
        startup_maintenance(t.app);
        EXPECT_TRUE(fs::exists(images() / "1.png")) << damaged;
    }
}

// Today's copy already exists and must keep its content. Along with it, the six newest of the
// eight dated copies stay, and the safety copy is not touched by pruning.
TEST_F(Pictures, KeepsTheSevenNewestDailyCopies) {
    TempDir::write(data_dir(t.app) / "memos.json", "[]");
    const std::string today = "memos-" + today_ymd() + ".json";
    TempDir::write(backups_dir(t.app) / today, "first start of the day");
    for (int day = 1; day <= 8; ++day) TempDir::write(backups_dir(t.app) / ("memos-2000-01-0" + std::to_string(day) + ".json"), "");
    TempDir::write(backups_dir(t.app) / "memos-복구전-5.json", "");
    startup_maintenance(t.app);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(backups_dir(t.app))) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"memos-2000-01-03.json", "memos-2000-01-04.json", "memos-2000-01-05.json",
                                              "memos-2000-01-06.json",
                                              "memos-2000-01-07.json", "memos-2000-01-08.json", today,
                                              "memos-복구전-5.json"}));
    EXPECT_EQ(TempDir::read(backups_dir(t.app) / today), "first start of the day");
}

}  // namespace
}  // namespace pelbo
