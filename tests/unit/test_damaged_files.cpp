// Damaged data files are kept aside, byte for byte, before anything replaces
// them, and the main page hears of each once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/damaged_files.h"
#include "core/json_files.h"
#include "core/router.h"
#include "fake_shell.h"

namespace pelbo {
namespace {

using testkit::TestApp;

// Writes raw bytes after creating the folder, so any content, invalid UTF-8 included, can be
// planted.
void spit(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads every byte back in binary mode for an exact comparison with what was planted.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The set-aside copies of one file in a folder, e.g. memos.damaged-<n>.json.
std::vector<fs::path> copies_of(const fs::path& folder, const std::string& stem) {
    std::vector<fs::path> found;
    // regex_match needs the whole file name to match, so only <stem>.damaged-<digits>.json counts.
    // The stem goes into the pattern unescaped.
    const std::regex pattern(stem + R"(\.damaged-\d+\.json)");
    // A folder that does not exist simply has no copies.
    if (!fs::exists(folder)) return found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (std::regex_match(entry.path().filename().string(), pattern)) found.push_back(entry.path());
    return found;
}

// Collects, in order, the payload of every ui:toast event the fake shell recorded.
std::vector<std::string> toasts(const testkit::FakeShell& shell) {
    std::vector<std::string> out;
    for (const auto& e : shell.events())
        if (e.name == "ui:toast") out.push_back(e.payload.get<std::string>());
    return out;
}

class DamagedFiles : public ::testing::Test {
protected:
    // Registers the commands so dispatch_command can find load_memos, store_read, store_write and
    // save_memos.
    void SetUp() override { register_core_commands(); }
    TestApp t;
    fs::path memos() { return memos_path(t.app); }
};

TEST_F(DamagedFiles, UnreadableMemoFilesAreMovedAsideByteForByte) {
    // Brackets are nested 100000 deep, and the file is expected to be treated as damaged like the
    // others.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case damaged[] = {
        {"cut short", "[{\"id\":\"a\",\"html\":\"hal"},
        {"random bytes", std::string("\x8f\x01\xfe\x7f\x00\x33", 6)},
        {"an object", "{\"id\":\"a\"}"},
        {"a number", "42"},
        {"null", "null"},
        {"empty", ""},
        {"invalid UTF-8", "[{\"html\":\"\xC3\x28\"}]"},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF[]"},
        {"very deep", deep},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.name);
        // Copies left from the previous case are removed, so each case must produce exactly one
        // copy of its own.
        for (const auto& old : copies_of(t.data(), "memos")) fs::remove(old);
        spit(memos(), c.bytes);
        // A damaged file reads as nullopt, and the original no longer exists at its path because
        // it was moved, not copied.
        EXPECT_EQ(read_data_file(t.app, memos(), FileShape::MemoArray), std::nullopt);
        EXPECT_FALSE(fs::exists(memos()));
        auto copies = copies_of(t.data(), "memos");
        ASSERT_EQ(copies.size(), 1u);
        // The copy holds exactly the original bytes, even when the file was empty.
        EXPECT_EQ(slurp(copies[0]), c.bytes);
        const auto log = testkit::log_messages(t.app);
        ASSERT_FALSE(log.empty());
        // The last log line names both the file and its copy.
        EXPECT_EQ(log.back(), "손상된 파일 보관: memos.json -> " + copies[0].filename().string());
    }

    const Case readable[] = {
        {"memos", "[{\"id\":\"a\"}]"},
        {"no memos", "[]"},
        {"one byte-order mark", "\xEF\xBB\xBF[{\"id\":\"b\"}]"},
        {"elements that are no memo", "[{\"id\":\"a\"}, 7, null]"},
    };
    for (const auto& c : readable) {
        SCOPED_TRACE(c.name);
        for (const auto& old : copies_of(t.data(), "memos")) fs::remove(old);
        spit(memos(), c.bytes);
        EXPECT_TRUE(read_data_file(t.app, memos(), FileShape::MemoArray));
        // A readable file stays byte for byte as it was, and no copy is made.
        EXPECT_EQ(slurp(memos()), c.bytes);
        EXPECT_TRUE(copies_of(t.data(), "memos").empty());
    }
    // A file that does not exist also reads as nullopt.
    EXPECT_EQ(read_data_file(t.app, t.data() / "absent.json", FileShape::MemoArray), std::nullopt);
}

TEST_F(DamagedFiles, ShapesOfTheFiles) {
    EXPECT_EQ(store_shape("settings"), FileShape::Object);
    // Settings must be an object, while the other stores accept any JSON value.
    for (const char* store : {"trash", "favorites", "calendar"}) EXPECT_EQ(store_shape(store), FileShape::Document);
    struct Case {
        json value;
        bool memo_array, object, document;
    };
    // MemoArray accepts arrays whatever their elements, {} and null included. Object accepts only
    // objects. Document accepts everything, null and 42 included.
    const Case cases[] = {
        {json::array(), true, false, true},
        {json::parse(R"([{"id":"a"},{}])"), true, false, true},
        {json::parse(R"([{"id":"a"},null])"), true, false, true},
        {json::object(), false, true, true},
        {json(nullptr), false, false, true},
        {json(42), false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(fits_shape(c.value, FileShape::MemoArray), c.memo_array);
        EXPECT_EQ(fits_shape(c.value, FileShape::Object), c.object);
        EXPECT_EQ(fits_shape(c.value, FileShape::Document), c.document);
    }
}

TEST_F(DamagedFiles, EachNoticeReachesThePageOnceWhenItListens) {
    // The copy name is the stem, then .damaged-, the given number and .json.
    EXPECT_EQ(damaged_copy_name("/d/memos.json", 17), "memos.damaged-17.json");
    EXPECT_EQ(damaged_file_notice("/d/memos.json", "memos.damaged-17.json"),
              "메모 파일을 읽을 수 없어 memos.damaged-17.json으로 따로 보관했습니다");

    // Found before the page listens: kept until it does, then one toast.
    spit(store_file_path(t.app, "settings"), "[\"not settings\"]");
    spit(memos(), "{");
    // An array fails the Object shape, so the settings file counts as damaged even though it
    // parses.
    EXPECT_FALSE(read_data_file(t.app, store_file_path(t.app, "settings"), FileShape::Object));
    auto load = testkit::make_call("load_memos");
    ASSERT_TRUE(dispatch_command(t.app, load.call));
    // load_memos replies null for the damaged memos file, and its call is when the held notices go
    // out.
    EXPECT_EQ(load.reply->value(), std::optional<json>(nullptr));
    const auto settings_copy = copies_of(t.data(), "settings");
    const auto memos_copy = copies_of(t.data(), "memos");
    ASSERT_EQ(settings_copy.size(), 1u);
    ASSERT_EQ(memos_copy.size(), 1u);
    // Both held notices arrive in one toast, joined by a newline, settings first, in the order
    // they were found.
    EXPECT_EQ(toasts(t.shell), std::vector<std::string>{
        "설정 파일을 읽을 수 없어 " + settings_copy[0].filename().string() + "으로 따로 보관했습니다\n"
        "메모 파일을 읽을 수 없어 " + memos_copy[0].filename().string() + "으로 따로 보관했습니다"});

    // Once only: a reload of the page hears nothing more.
    auto again = testkit::make_call("load_memos");
    ASSERT_TRUE(dispatch_command(t.app, again.call));
    // A second load_memos adds no toast, because each notice is sent only once per run.
    EXPECT_EQ(toasts(t.shell).size(), 1u);

    // Found while the page listens: at once.
    spit(store_file_path(t.app, "trash"), "[{\"memo\":");
    auto read = testkit::make_call("store_read", {{"name", "trash"}});
    ASSERT_TRUE(dispatch_command(t.app, read.call));
    // store_read of a damaged store also replies null, and its notice goes out at once.
    EXPECT_EQ(read.reply->value(), std::optional<json>(nullptr));
    const auto trash_copy = copies_of(t.data(), "trash");
    ASSERT_EQ(trash_copy.size(), 1u);
    EXPECT_EQ(toasts(t.shell).back(),
              "휴지통 파일을 읽을 수 없어 " + trash_copy[0].filename().string() + "으로 따로 보관했습니다");
}

TEST_F(DamagedFiles, AWriteOverAnUnreadFileKeepsItFirst) {
    // Writers that never read: the settings record, a store, the memos.
    spit(store_file_path(t.app, "settings"), "{\"side\": \"left\",");
    spit(store_file_path(t.app, "favorites"), "\xff\xfe");
    spit(memos(), "{\"id\":\"a\"}");
    // settings_to_json writes the settings record without reading the file first.
    with_state(t.app, [&](AppState& s) { settings_to_json(t.app, s); });
    auto store = testkit::make_call("store_write", {{"name", "favorites"}, {"data", {"#ffffff"}}});
    ASSERT_TRUE(dispatch_command(t.app, store.call));
    auto save = testkit::make_call("save_memos", {{"memos", json::array({{{"id", "new"}}})}});
    ASSERT_TRUE(dispatch_command(t.app, save.call));
    // save_memos still succeeds over the unparsable memos file, once its copy exists.
    EXPECT_EQ(save.reply->value(), std::optional<json>(true));

    const struct {
        const char* stem;
        std::string old_bytes;
    } kept[] = {{"settings", "{\"side\": \"left\","}, {"favorites", "\xff\xfe"}, {"memos", "{\"id\":\"a\"}"}};
    for (const auto& k : kept) {
        SCOPED_TRACE(k.stem);
        auto copies = copies_of(t.data(), k.stem);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(slurp(copies[0]), k.old_bytes);
        // Each rewritten file now parses.
        EXPECT_TRUE(read_json(t.data() / (std::string(k.stem) + ".json")));
    }
    EXPECT_EQ(read_json(memos()), json::array({{{"id", "new"}}}));

    // The next writes find the files as they left them: no more copies.
    ASSERT_TRUE(dispatch_command(t.app, save.call));
    // The second save found a readable file, so the count of copies stays at one.
    EXPECT_EQ(copies_of(t.data(), "memos").size(), 1u);
}

TEST_F(DamagedFiles, ALinkStaysAndItsDamagedTargetIsCopiedOnce) {
    const fs::path synced = t.base / "synced" / "memos.json";
    spit(synced, "[{\"id\":\"a\",");
    fs::create_directories(t.data());
    // memos.json in the data folder becomes a symbolic link to a damaged file elsewhere.
    fs::create_symlink(synced, memos());

    EXPECT_EQ(read_data_file(t.app, memos(), FileShape::MemoArray), std::nullopt);
    // The link itself is neither moved nor replaced, and its target keeps its bytes.
    EXPECT_TRUE(fs::is_symlink(memos()));
    EXPECT_EQ(slurp(synced), "[{\"id\":\"a\",");
    auto copies = copies_of(t.data(), "memos");
    ASSERT_EQ(copies.size(), 1u);
    // The copy is a regular file holding the target's bytes. It is made in the data folder, not
    // beside the target.
    EXPECT_FALSE(fs::is_symlink(copies[0]));
    EXPECT_EQ(slurp(copies[0]), "[{\"id\":\"a\",");
    EXPECT_TRUE(copies_of(synced.parent_path(), "memos").empty());

    // Read again in the same run (a reload): the same copy serves.
    EXPECT_EQ(read_data_file(t.app, memos(), FileShape::MemoArray), std::nullopt);
    // A second read in the same run reuses the first copy instead of making another.
    EXPECT_EQ(copies_of(t.data(), "memos").size(), 1u);

    // The next save goes through the link.
    ASSERT_TRUE(write_data_file(t.app, memos(), json::array({{{"id", "b"}}}), FileShape::MemoArray));
    EXPECT_TRUE(fs::is_symlink(memos()));
    // The write follows the link and replaces the target's content, leaving the link in place.
    EXPECT_EQ(read_json(synced), json::array({{{"id", "b"}}}));
}

TEST_F(DamagedFiles, AFileThatCannotBeKeptIsNotWrittenOver) {
    // Root can write into a read-only folder, so the setup below would not stop the copy.
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    spit(memos(), "[{\"id\":");
    // Without write permission on the folder, no copy can be created there.
    fs::permissions(t.data(), fs::perms::owner_read | fs::perms::owner_exec);
    // Without a copy there is no write: write_data_file returns false and leaves the damaged file
    // as it was.
    EXPECT_FALSE(write_data_file(t.app, memos(), json::array(), FileShape::MemoArray));
    // Permissions are restored before the checks so the folder can be read and cleaned up
    // afterwards.
    fs::permissions(t.data(), fs::perms::owner_all);
    EXPECT_EQ(slurp(memos()), "[{\"id\":");
    EXPECT_TRUE(copies_of(t.data(), "memos").empty());
}

}  // namespace
}  // namespace pelbo
