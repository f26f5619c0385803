/*
 * Tests the JSON file layer. read_json and parse_json_text accept one document, at most one
 * leading byte-order mark and a bounded nesting depth. write_json_atomic writes a 0600 staging
 * file in the target's folder and renames it over the target, resolving symbolic links first. The
 * JsonFiles fixture gives each test a fresh TempDir, and staging_files_in lets tests check that no
 * *.tmp file survives either success or failure. The last tests cover the app's data folder and
 * store names, surrogate repair in JSON text, and now_nanos.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>

#include "core/app.h"
#include "core/json_files.h"
#include "temp_dir.h"

using namespace pelbo;

// Every *.tmp file left in a folder.
std::vector<std::string> staging_files_in(const fs::path& folder) {
    // Matches on the .tmp extension alone, so leftovers of any writer count, as in the test that
    // plants memos.json.tmp.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".tmp") names.push_back(entry.path().filename().string());
    return names;
}

class JsonFiles : public ::testing::Test {
protected:
    TempDir dir;
    fs::path file(const std::string& name) const { return dir.path() / name; }
};

TEST_F(JsonFiles, ReadJsonCases) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<json> expected;
    };
    // One byte-order mark is dropped, but a second one fails. The literal null reads as a JSON
    // null, which differs from the nullopt of a failed read. Invalid UTF-8, truncated text, two
    // documents and an empty file are all refused.
    const Case cases[] = {
        {"plain", "[1, 2]", json::array({1, 2})},
        {"byte-order mark", "\xEF\xBB\xBF{\"a\": 1}", json{{"a", 1}}},
        {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF{\"a\": 1}", std::nullopt},
        {"empty", "", std::nullopt},
        {"whitespace around", "  \n{\"a\": \"한글\"}\n ", json{{"a", "한글"}}},
        {"null", "null", json(nullptr)},
        {"invalid UTF-8", "{\"a\": \"\xC3\x28\"}", std::nullopt},
        {"truncated", "{\"a\": [1, 2", std::nullopt},
        {"two documents", "{} {}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir::write(file("x.json"), c.bytes);
        EXPECT_EQ(read_json(file("x.json")), c.expected);
    }
    // A missing file and a folder both read as nullopt.
    EXPECT_EQ(read_json(file("missing.json")), std::nullopt);
    EXPECT_EQ(read_json(dir.path()), std::nullopt);  // a folder
}

TEST_F(JsonFiles, WriteFormat) {
    json value = json::parse(R"({"b": [1, 2.5, 300.0, {}], "a": "가나", "c": [], "d": {"z": 1, "y": null}})");
    ASSERT_TRUE(write_json_atomic(file("memos.json"), value));
    // Keys are sorted, indentation is two spaces, empty containers stay inline, 300.0 keeps its
    // fraction, Korean text is written as raw UTF-8, and there is no final newline.
    EXPECT_EQ(TempDir::read(file("memos.json")),
              "{\n  \"a\": \"가나\",\n  \"b\": [\n    1,\n    2.5,\n    300.0,\n    {}\n  ],\n  \"c\": [],\n"
              "  \"d\": {\n    \"y\": null,\n    \"z\": 1\n  }\n}");
    EXPECT_TRUE(staging_files_in(dir.path()).empty());
}

TEST_F(JsonFiles, StagingFilesAreUniqueBesideTheTarget) {
    auto first = create_staging_file(file("memos.json"));
    auto second = create_staging_file(file("memos.json"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path, second->path);
    for (const auto* staged : {&*first, &*second}) {
        EXPECT_EQ(staged->path.parent_path(), dir.path());
        // Names start with the target's name and a dot and end in .tmp, in the target's folder,
        // and two calls never share a name.
        EXPECT_TRUE(g_str_has_prefix(staged->path.filename().c_str(), "memos.json."));
        EXPECT_EQ(staged->path.extension(), ".tmp");
        struct stat st {};
        ASSERT_EQ(::fstat(staged->fd, &st), 0);
        // The staging file is created for its owner only; the caller receives an open descriptor
        // and closes it.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ::close(staged->fd);
    }
    // A missing folder gives no staging file rather than being created.
    EXPECT_FALSE(create_staging_file(file("absent-folder") / "memos.json"));
}

TEST_F(JsonFiles, AStagingFileOfAnotherWriterIsLeftAlone) {
    TempDir::write(file("memos.json.tmp"), "someone else's");
    ASSERT_TRUE(write_json_atomic(file("memos.json"), json::array({1})));
    EXPECT_EQ(read_json(file("memos.json")), json::array({1}));
    EXPECT_EQ(TempDir::read(file("memos.json.tmp")), "someone else's");
    // memos.json.tmp is not one of the writer's own staging names, so it survives the write
    // untouched.
    EXPECT_EQ(staging_files_in(dir.path()), std::vector<std::string>{"memos.json.tmp"});
}

TEST_F(JsonFiles, FailedRenameKeepsTheOldTargetAndNoStagingFile) {
    ASSERT_TRUE(write_json_atomic(file("memos.json"), json::array({"old"})));
    // A non-empty folder where the target would go makes the rename fail.
    fs::create_directories(file("busy.json") / "inside");
    // The rename onto a non-empty folder fails, so the call reports false and the staging file is
    // removed.
    EXPECT_FALSE(write_json_atomic(file("busy.json"), json::array({"new"})));
    EXPECT_TRUE(fs::is_directory(file("busy.json")));
    EXPECT_EQ(read_json(file("memos.json")), json::array({"old"}));
    EXPECT_TRUE(staging_files_in(dir.path()).empty());
}

TEST_F(JsonFiles, ConcurrentWritersNeverShareAStagingFile) {
    // Writers of one target and of two others at once: every write lands
    // whole and no staging file is left.
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 6; ++t) {
        writers.emplace_back([&, t] {
            // t % 3 sends threads 0 and 3 to memos.json, 1 and 4 to store1.json, and 2 and 5 to
            // store2.json, two writers per file.
            const fs::path target = file(t % 3 == 0 ? "memos.json" : "store" + std::to_string(t % 3) + ".json");
            for (int k = 0; k < 40; ++k) {
                json value = json::array({t, k, std::string(4000, static_cast<char>('a' + t))});
                if (!write_json_atomic(target, value)) ++failures;
            }
        });
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(failures.load(), 0);
    for (const char* name : {"memos.json", "store1.json", "store2.json"}) {
        auto value = read_json(file(name));
        ASSERT_TRUE(value) << name;
        // Whichever writer's write lands last, its k is 39, so a whole final write reads back 39;
        // the 4000-character string makes each write large.
        EXPECT_EQ((*value)[1], 39) << name;
    }
    EXPECT_TRUE(staging_files_in(dir.path()).empty());
}

TEST_F(JsonFiles, WritesGoThroughSymbolicLinks) {
    struct Case {
        const char* name;
        std::function<fs::path()> make;  // makes the link; answers the real file
    };
    const Case cases[] = {
        {"relative link", [&] {
             TempDir::write(file("synced/memos.json"), "[]");
             fs::create_symlink("synced/memos.json", file("memos.json"));
             return file("synced/memos.json");
         }},
        {"absolute link to a file not there yet", [&] {
             fs::create_directories(file("synced"));
             fs::create_symlink(file("synced/memos.json"), file("memos.json"));
             return file("synced/memos.json");
         }},
        {"chain of two links", [&] {
             TempDir::write(file("synced/real.json"), "[]");
             fs::create_symlink("real.json", file("synced/memos.json"));
             fs::create_symlink(file("synced/memos.json"), file("memos.json"));
             return file("synced/real.json");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file("synced"));
        fs::remove(file("memos.json"));
        const fs::path real = c.make();
        // write_target resolves a relative link against the link's own folder, follows an absolute
        // link to a file not there yet, and follows a chain of links to its end.
        EXPECT_EQ(write_target(file("memos.json")), real);
        ASSERT_TRUE(write_json_atomic(file("memos.json"), json::array({"edit"})));
        // The link itself stays a link; only the file it resolves to is replaced.
        EXPECT_TRUE(fs::is_symlink(file("memos.json")));
        EXPECT_EQ(read_json(real), json::array({"edit"}));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(real)));
        EXPECT_TRUE(staging_files_in(dir.path()).empty());
        // The real file's folder is checked too, because staging happens there, beside the real
        // file.
        EXPECT_TRUE(staging_files_in(real.parent_path()).empty());
    }
    EXPECT_EQ(write_target(file("plain.json")), file("plain.json"));
}

TEST_F(JsonFiles, ALinkedFileKeepsItsPermissions) {
    TempDir::write(file("shared.json"), "[]");
    fs::permissions(file("shared.json"), fs::perms(0644));
    fs::create_symlink("shared.json", file("memos.json"));
    ASSERT_TRUE(write_json_atomic(file("memos.json"), json::array({1})));
    // The replaced file keeps 0644 rather than the staging file's owner-only mode.
    EXPECT_EQ(fs::status(file("shared.json")).permissions(), fs::perms(0644));
}

TEST(JsonDepth, NestingBeyondTheLimitIsRefused) {
    auto nested = [](size_t depth, const std::string& inner = "") {
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    struct Case {
        const char* name;
        std::string text;
        bool too_deep;
    };
    // Arrays and objects both count toward the limit, so kMaxJsonDepth arrays around an object are
    // one level too deep. Brackets inside strings do not count, and siblings do not add up: two
    // 300-deep arrays inside one array are 301 deep.
    const Case cases[] = {
        {"at the limit", nested(kMaxJsonDepth), false},
        {"one past", nested(kMaxJsonDepth + 1), true},
        {"objects count too", std::string(kMaxJsonDepth, '[') + R"({"a":1})" + std::string(kMaxJsonDepth, ']'), true},
        {"brackets inside strings do not", R"([")" + std::string(5000, '[') + R"(\"["])", false},
        {"siblings do not add up", "[" + nested(300) + "," + nested(300) + "]", false},
        {"100,000 levels", nested(100000), true},
        {"100,000 unclosed", std::string(100000, '{'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // json_nesting_exceeds and parse_json_text must agree on every row; deep text, even
        // unclosed, is refused by both.
        EXPECT_EQ(json_nesting_exceeds(c.text), c.too_deep);
        auto parsed = parse_json_text(c.text);
        if (c.too_deep) EXPECT_FALSE(parsed);
        else EXPECT_TRUE(parsed && parsed->dump().size() > 0);
    }
}

TEST_F(JsonFiles, DeepFilesReadAsNoValue) {
    TempDir::write(file("deep.json"), std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_EQ(read_json(file("deep.json")), std::nullopt);
    // A byte-order mark in front does not count against the limit.
    TempDir::write(file("fine.json"), "\xEF\xBB\xBF" + std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'));
    EXPECT_TRUE(read_json(file("fine.json")));
}

TEST_F(JsonFiles, PipesAndFoldersAreNotRead) {
    ASSERT_EQ(::mkfifo(file("pipe.json").c_str(), 0600), 0);
    // mkfifo makes a named pipe; a plain read of it would wait for a writer, so it must come back
    // with nullopt at once.
    EXPECT_EQ(read_file_bytes(file("pipe.json")), std::nullopt);  // without blocking
    EXPECT_EQ(read_file_bytes(dir.path()), std::nullopt);
}

// Root bypasses folder permissions, so the test would not fail the write.
TEST_F(JsonFiles, ReadOnlyFolderAnswersFalseAndKeepsTarget) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    ASSERT_TRUE(write_json_atomic(file("memos.json"), json::array({"old"})));
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(write_json_atomic(file("memos.json"), json::array({"new"})));
    // Write access is restored before the read so that TempDir can remove the folder.
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(read_json(file("memos.json")), json::array({"old"}));
}

// A string with bytes that are not UTF-8 cannot be dumped, so neither the target nor a staging
// file may be left behind.
TEST_F(JsonFiles, UnserialisableValueWritesNothing) {
    json bad = std::string("\xFF\xFE");  // not UTF-8
    EXPECT_FALSE(write_json_atomic(file("x.json"), bad));
    EXPECT_FALSE(fs::exists(file("x.json")));
    EXPECT_TRUE(staging_files_in(dir.path()).empty());
}

TEST_F(JsonFiles, DataFolderIsPrivateAndStoreNamesAreExact) {
    App app;
    app.user_data_base = dir.path() / "share";
    fs::path data = data_dir(app);
    // data_dir is the fixed folder name under user_data_base, created on demand.
    EXPECT_EQ(data, dir.path() / "share" / "com.pelbo.memo");
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    // Owner-only access to the data folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_directory(backups_dir(app)));
    EXPECT_EQ(memos_path(app), data / "memos.json");

    // Store names must match exactly: no case changes, spaces, extensions, paths or empty names.
    for (const char* ok : {"favorites", "trash", "calendar", "settings"}) EXPECT_TRUE(is_store_name_allowed(ok));
    for (const char* bad : {"Trash", " trash", "trash.json", "", "settings.json", "../trash", "trash "})
        EXPECT_FALSE(is_store_name_allowed(bad)) << bad;
}

TEST(RepairJsonText, LoneSurrogatesBecomeReplacementCharacters) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {R"(["\ud800"])", R"(["\ufffd"])"},
        {R"(["a\udc00b"])", R"(["a\ufffdb"])"},
        {R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},  // a pair stays
        {R"(["\ud83d\u0041"])", R"(["\ufffd\u0041"])"},
        {R"(["\\ud800"])", R"(["\\ud800"])"},  // an escaped backslash, not an escape
        {"[\"\xED\xA0\x80\"]", "[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]"},  // raw surrogate bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(repair_json_text(c.in), c.out) << c.in;
        EXPECT_FALSE(json::parse(repair_json_text(c.in), nullptr, false).is_discarded()) << c.in;
    }
}

TEST(NowNanos, IsWallClockNanoseconds) {
    auto ns = now_nanos();
    auto secs = static_cast<long long>(ns / 1000000000u);
    // Compared in whole seconds with time(nullptr), allowing 2 seconds of drift across the second
    // boundary.
    EXPECT_NEAR(static_cast<double>(secs), static_cast<double>(time(nullptr)), 2.0);
}
