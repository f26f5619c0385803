#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/app.h"
#include "core/json_files.h"
#include "temp_dir.h"

using namespace pelbo;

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
    EXPECT_EQ(read_json(file("missing.json")), std::nullopt);
    EXPECT_EQ(read_json(dir.path()), std::nullopt);  // a folder
}

TEST_F(JsonFiles, WriteFormat) {
    json value = json::parse(R"({"b": [1, 2.5, 300.0, {}], "a": "가나", "c": [], "d": {"z": 1, "y": null}})");
    ASSERT_TRUE(write_json_atomic(file("memos.json"), value));
    EXPECT_EQ(TempDir::read(file("memos.json")),
              "{\n  \"a\": \"가나\",\n  \"b\": [\n    1,\n    2.5,\n    300.0,\n    {}\n  ],\n  \"c\": [],\n"
              "  \"d\": {\n    \"y\": null,\n    \"z\": 1\n  }\n}");
    EXPECT_FALSE(fs::exists(file("memos.json.tmp")));
}

TEST_F(JsonFiles, StagingPathReplacesTheExtension) {
    EXPECT_EQ(staging_path("/d/memos.json"), fs::path("/d/memos.json.tmp"));
    EXPECT_EQ(staging_path("/d/settings"), fs::path("/d/settings.json.tmp"));
}

TEST_F(JsonFiles, ExistingStagingFileIsReplaced) {
    TempDir::write(file("memos.json.tmp"), "garbage");
    ASSERT_TRUE(write_json_atomic(file("memos.json"), json::array({1})));
    EXPECT_EQ(read_json(file("memos.json")), json::array({1}));
}

TEST_F(JsonFiles, FailedRenameKeepsTheOldTarget) {
    ASSERT_TRUE(write_json_atomic(file("memos.json"), json::array({"old"})));
    // A folder where the target would go makes the rename fail... for the
    // target itself use a non-empty folder named like it.
    fs::create_directories(file("busy.json") / "inside");
    EXPECT_FALSE(write_json_atomic(file("busy.json"), json::array({"new"})));
    EXPECT_EQ(read_json(file("busy.json.tmp")), json::array({"new"}));
    EXPECT_TRUE(fs::is_directory(file("busy.json")));
    EXPECT_EQ(read_json(file("memos.json")), json::array({"old"}));
}

TEST_F(JsonFiles, ReadOnlyFolderAnswersFalseAndKeepsTarget) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    ASSERT_TRUE(write_json_atomic(file("memos.json"), json::array({"old"})));
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(write_json_atomic(file("memos.json"), json::array({"new"})));
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(read_json(file("memos.json")), json::array({"old"}));
}

TEST_F(JsonFiles, UnserialisableValueWritesNothing) {
    json bad = std::string("\xFF\xFE");  // not UTF-8
    EXPECT_FALSE(write_json_atomic(file("x.json"), bad));
    EXPECT_FALSE(fs::exists(file("x.json")));
    EXPECT_FALSE(fs::exists(file("x.json.tmp")));
}

TEST_F(JsonFiles, DataFolderIsPrivateAndStoreNamesAreExact) {
    App app;
    app.user_data_base = dir.path() / "share";
    fs::path data = data_dir(app);
    EXPECT_EQ(data, dir.path() / "share" / "com.pelbo.memo");
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_directory(backups_dir(app)));
    EXPECT_EQ(memos_path(app), data / "memos.json");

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
    EXPECT_NEAR(static_cast<double>(secs), static_cast<double>(time(nullptr)), 2.0);
}
