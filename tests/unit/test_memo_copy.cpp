/*
 * Tests the memo copy, a record of the array a page last loaded, which lets saves name unchanged
 * memos by key and version and send only changed ones whole. as_sent_by_page brings loaded numbers
 * into the form a browser sends back. start_memo_copy records the array under a token.
 * apply_memo_changes rebuilds the array from entries of [key, version] or [key, version, memo],
 * and any entry the copy cannot satisfy fails the save and empties the copy. The command tests
 * then drive load_memos, save_memos and save_memo_changes through the router against a memos file
 * on disk.
 */
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app.h"
#include "core/json_files.h"
#include "core/memo_copy.h"
#include "core/memo_file_gate.h"
#include "core/router.h"
#include "fake_shell.h"
#include "temp_dir.h"

namespace pelbo {
namespace {

using testkit::make_call;
using testkit::TestApp;

// Renders a value the way the memo file would hold it. When json_file_text gives nothing, the
// placeholder still lets EXPECT_EQ compare two strings and show the mismatch.
std::string file_text(const json& value) { return json_file_text(value).value_or("(not UTF-8)"); }

// Reads the file's raw bytes, so comparisons see its exact text, whitespace included.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// --- the form a page sends a loaded value back in ------------------------------

TEST(AsSentByPage, WritesEachNumberAsTheParsedJavaScriptText) {
    struct Case {
        const char* name;
        json stored;
        const char* page_text;  // what JSON.stringify writes after JSON.parse
    };
    // Numbers follow double rules. An integral float loses its fraction and -0 becomes 0. Integers
    // past 2^53 round to the nearest double, so 9007199254740993 becomes ...992. Large values
    // print their shortest digits padded with zeros, so 2^60 reads 1152921504606847000. From 1e21
    // on, the exponent form is used, and infinity becomes null. A string such as "1.0" is left as
    // it is.
    const std::vector<Case> cases = {
        {"float with an integral value", 300.0, "300"},
        {"negative zero", -0.0, "0"},
        {"a fraction", 0.1, "0.1"},
        {"small", 1.5e-7, "1.5e-7"},
        {"large float", 1e300, "1e+300"},
        {"integer above 2^53 rounds", uint64_t{9007199254740993ull}, "9007199254740992"},
        {"2^60 pads its shortest digits", uint64_t{1ull << 60}, "1152921504606847000"},
        {"largest unsigned", std::numeric_limits<uint64_t>::max(), "18446744073709552000"},
        {"near the smallest signed", int64_t{-9223372036854775807ll}, "-9223372036854776000"},
        {"below 1e21 written whole", 1e20, "100000000000000000000"},
        {"1e21 in exponent form", 1e21, "1e+21"},
        {"negative integral float", -1234.0, "-1234"},
        {"small integers stay", json::parse(R"([-5, 42, 0, 9007199254740992])"), "[-5,42,0,9007199254740992]"},
        {"inside objects and arrays", json::parse(R"({"a":[1.0,{"b":2.5,"c":true,"d":null,"e":"1.0"}]})"),
         R"({"a":[1,{"b":2.5,"c":true,"d":null,"e":"1.0"}]})"},
        {"not a double", std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_json_text(c.page_text);
        ASSERT_TRUE(parsed.has_value());
        // Both sides go through file_text, so the comparison is on the written form, where 1 and
        // 1.0 differ.
        EXPECT_EQ(file_text(as_sent_by_page(c.stored)), file_text(*parsed));
    }
}

// --- applying saves to the copy ---------------------------------------------------

class MemoCopyTest : public ::testing::Test {
protected:
    // Keys 0, 1 and 2 name a, b and c by position, each at version 0. The float 1.0 in a checks
    // the round trip.
    void SetUp() override {
        start_memo_copy(copy, "t1", json::parse(R"([{"id":"a","n":1.0},{"id":"b"},{"id":"c"}])"));
    }
    MemoCopy copy;
};

TEST_F(MemoCopyTest, UnchangedMemosComeFromTheCopyAndChangedOnesFromTheSave) {
    // Entries give the new order. [2,0] and [0,0] take c and a from the copy, while [1,1,memo]
    // replaces b with the sent memo at version 1.
    ASSERT_TRUE(apply_memo_changes(copy, "t1", json::parse(R"([[2,0],[0,0],[1,1,{"id":"b","title":"new"}]])")));
    // The loaded float is held as the page sends it back.
    EXPECT_EQ(copy.memos, json::parse(R"([{"id":"c"},{"id":"a","n":1},{"id":"b","title":"new"}])"));
    // The stored value of a now writes n as 1, not 1.0.
    EXPECT_EQ(file_text(copy.memos[1]), "{\n  \"id\": \"a\",\n  \"n\": 1\n}");

    // The next save builds on this one: b at version 1, and a new memo 7.
    ASSERT_TRUE(apply_memo_changes(copy, "t1", json::parse(R"([[1,1],[7,0,{"id":"d"}],[2,0]])")));
    // Key 7 was never in the copy, but its entry carried the memo, so no lookup was needed.
    EXPECT_EQ(copy.memos, json::parse(R"([{"id":"b","title":"new"},{"id":"d"},{"id":"c"}])"));
    // a was left out, so the copy no longer holds it.
    EXPECT_FALSE(apply_memo_changes(copy, "t1", json::parse(R"([[0,0]])")));
}

TEST_F(MemoCopyTest, ASaveTheCopyCannotGiveFailsAndEmptiesIt) {
    struct Case {
        const char* name;
        const char* token;
        const char* entries;
    };
    // Each case breaks one rule. The token must match and the version must equal the copy's. A
    // bare key must be held, and no key may repeat, even when one use sends the memo. Keys and
    // versions must be non-negative integers even when a memo is sent. Each entry must be an array
    // of two or three items inside an outer array.
    const std::vector<Case> cases = {
        {"another copy's token", "t2", R"([[0,0]])"},
        {"an older version", "t1", R"([[0,1]])"},
        {"a key the copy never held", "t1", R"([[9,0]])"},
        {"a key twice", "t1", R"([[0,0],[0,0]])"},
        {"a key twice, once whole", "t1", R"([[0,0],[0,1,{"id":"x"}]])"},
        {"a negative key", "t1", R"([[-1,0,{}]])"},
        {"a fractional version", "t1", R"([[0,0.5,{}]])"},
        {"a text key", "t1", R"([["0",0]])"},
        {"too short", "t1", R"([[0]])"},
        {"too long", "t1", R"([[0,0,{},{}]])"},
        {"not an array of entries", "t1", R"({"0":[0,0]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy is restarted each round because the previous failure emptied it.
        start_memo_copy(copy, "t1", json::parse(R"([{"id":"a"},{"id":"b"}])"));
        EXPECT_FALSE(apply_memo_changes(copy, c.token, json::parse(c.entries)));
        // Nothing of the old copy can be named any more.
        EXPECT_FALSE(apply_memo_changes(copy, "t1", json::parse(R"([[1,0]])")));
    }
}

TEST_F(MemoCopyTest, MemosSentWholeStartACopyUnderAnyToken) {
    // The copy from SetUp is held under t1, so a bare key sent under t2 fails.
    EXPECT_FALSE(apply_memo_changes(copy, "t2", json::parse(R"([[0,0]])")));
    // When every entry carries its memo, the token need not match. The copy restarts under t2 with
    // a at key 0, version 3, and e at key 5, version 0.
    ASSERT_TRUE(apply_memo_changes(copy, "t2", json::parse(R"([[0,3,{"id":"a"}],[5,0,{"id":"e"}]])")));
    EXPECT_EQ(copy.memos, json::parse(R"([{"id":"a"},{"id":"e"}])"));
    // Later saves under t2 can name both memos by key and version alone.
    ASSERT_TRUE(apply_memo_changes(copy, "t2", json::parse(R"([[5,0],[0,3]])")));
    EXPECT_EQ(copy.memos, json::parse(R"([{"id":"e"},{"id":"a"}])"));
    // A load that was not an array starts an empty copy.
    start_memo_copy(copy, "t3", nullptr);
    // A load that is not an array gives an empty copy, so no key can be named, but an empty save
    // succeeds.
    EXPECT_FALSE(apply_memo_changes(copy, "t3", json::parse(R"([[0,0]])")));
    EXPECT_TRUE(apply_memo_changes(copy, "t3", json::array()));
}

// --- the commands -------------------------------------------------------------

class MemoCopyCommands : public ::testing::Test {
protected:
    // The core commands include the memo load and save commands used here.
    void SetUp() override { register_core_commands(); }

    // Folds every outcome into one json value: the error text behind "error: ", the answer, or
    // "unanswered" when nothing came back. Tests can then compare results with EXPECT_EQ.
    json call(const std::string& name, json args) {
        auto c = make_call(name, std::move(args));
        EXPECT_TRUE(dispatch_command(t.app, c.call));
        if (c.reply->error()) return "error: " + *c.reply->error();
        return c.reply->value().value_or("unanswered");
    }

    TestApp t;
};

TEST_F(MemoCopyCommands, ASaveOfChangesWritesWhatASaveOfTheWholeArrayWrites) {
    // The stored text mixes values whose written form changes on a round trip: integral floats,
    // -0.0, the largest unsigned 64-bit integer and 1e21.
    const std::string stored =
        R"([{"id":"a","title":"가","createdAt":1700000000000.0,"opacity":0.5},)"
        R"({"id":"b","html":"<b>x</b>","postitX":-0.0,"big":18446744073709551615},)"
        R"({"id":"c","archived":true,"remindAt":1e21}])";
    TempDir::write(memos_path(t.app), stored);
    json loaded = call("load_memos", {{"copy", "p1"}});
    ASSERT_TRUE(loaded.is_array());

    // What the page would send whole: the loaded array after its round trip,
    // with b edited and the archived c moved first.
    json whole = as_sent_by_page(loaded);
    // Index 1 of the loaded array is b.
    whole[1]["html"] = "<b>y</b>";
    // The order c, a, b is what the whole save sends.
    json reordered = json::array({whole[2], whole[0], whole[1]});
    ASSERT_EQ(call("save_memos", {{"memos", reordered}}), true);
    // The bytes written by the whole-array save are the reference.
    const std::string expected = slurp(memos_path(t.app));

    // The file is put back as it was. The copy p1 still answers for keys 0 and 2 at version 0, as
    // the next save shows.
    TempDir::write(memos_path(t.app), stored);
    // The same edit expressed as changes: c and a by key, and b whole at version 1. The file
    // written must match the reference byte for byte.
    json entries = json::array({{2, 0}, {0, 0}, {1, 1, whole[1]}});
    ASSERT_EQ(call("save_memo_changes", {{"copy", "p1"}, {"memos", entries}}), true);
    EXPECT_EQ(slurp(memos_path(t.app)), expected);
}

TEST_F(MemoCopyCommands, AStaleSaveAsksForEveryMemoAndLeavesTheFile) {
    TempDir::write(memos_path(t.app), R"([{"id":"a"}])");
    // This load starts copy p1 with a at key 0, version 0.
    ASSERT_TRUE(call("load_memos", {{"copy", "p1"}}).is_array());
    // A load without a token (not the page's own) leaves the copy alone.
    ASSERT_TRUE(call("load_memos", json::object()).is_array());
    // A bare [0,0] is met from the copy and written.
    ASSERT_EQ(call("save_memo_changes", {{"copy", "p1"}, {"memos", json::parse(R"([[0,0]])")}}), true);

    TempDir::write(memos_path(t.app), "[]");
    // The copy holds key 0 at version 0, so version 1 cannot be supplied. The command answers
    // "resend" and writes nothing.
    EXPECT_EQ(call("save_memo_changes", {{"copy", "p1"}, {"memos", json::parse(R"([[0,1]])")}}), "resend");
    EXPECT_EQ(slurp(memos_path(t.app)), "[]");
    // The page then sends every memo whole.
    ASSERT_EQ(call("save_memo_changes", {{"copy", "p2"}, {"memos", json::parse(R"([[0,1,{"id":"a","x":1}]])")}}),
              true);
    // Sent whole under the new token p2, the memo is written as it came.
    EXPECT_EQ(read_json(memos_path(t.app)), json::parse(R"([{"id":"a","x":1}])"));
    // A save without a copy token is an error whose text names the `copy` argument.
    EXPECT_TRUE(call("save_memo_changes", {{"memos", json::array()}}).get<std::string>().find("`copy`") !=
                std::string::npos);
}

TEST_F(MemoCopyCommands, ASaveOfChangesPrunesAndHonoursARestoreInProgress) {
    TempDir::write(memos_path(t.app), R"([{"id":"a"},{"id":"b"}])");
    ASSERT_TRUE(call("load_memos", {{"copy", "p1"}}).is_array());
    // Widths are keyed by "memo:" plus the memo id, and a save prunes the entries of memos that
    // are gone.
    with_state(t.app, [](AppState& s) { s.settings.viewWidths = {{"memo:a", 400}, {"memo:b", 500}}; });
    {
        // While a MemoFileRewrite exists, the save answers false and the file keeps both memos.
        MemoFileRewrite rewrite;
        EXPECT_EQ(call("save_memo_changes", {{"copy", "p1"}, {"memos", json::parse(R"([[1,0]])")}}), false);
        EXPECT_EQ(read_json(memos_path(t.app)), json::parse(R"([{"id":"a"},{"id":"b"}])"));
    }
    // The refused save still moved the copy on: b alone is named next.
    ASSERT_EQ(call("save_memo_changes", {{"copy", "p1"}, {"memos", json::parse(R"([[1,0]])")}}), true);
    // With the rewrite gone, the same entry writes b alone, and the width for a is pruned.
    EXPECT_EQ(read_json(memos_path(t.app)), json::parse(R"([{"id":"b"}])"));
    with_state(t.app, [](AppState& s) {
        EXPECT_EQ(s.settings.viewWidths, (std::unordered_map<std::string, double>{{"memo:b", 500}}));
    });
}

}  // namespace
}  // namespace pelbo
