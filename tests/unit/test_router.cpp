/*
 * Tests the command router: the static table of command specs, which callers each command allows,
 * how dispatch_command decodes page JSON into typed Args and what it answers, and the bodies of
 * the memo and named-store commands. RouterTest registers the core bodies before each test.
 * BodySwap replaces one body for a scope, so a test can see whether decoding let the body run.
 * slurp and spit read and write raw file bytes, and with_state reads or sets AppState under its
 * lock.
 */
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/app.h"
#include "core/json_files.h"
#include "core/router.h"
#include "fake_shell.h"

namespace pelbo {
namespace {

using testkit::make_call;
using testkit::TestApp;
using json = nlohmann::json;

// Installs a body for the test's lifetime and puts the previous one back.
class BodySwap {
public:
    // name_ is declared before previous_, so it is already set when previous_ reads the current
    // body; reordering the fields would break this.
    BodySwap(std::string name, CommandHandler body) : name_(std::move(name)), previous_(registered_command(name_)) {
        register_command(name_, std::move(body));
    }
    // Puts back whatever was there before, even an empty body.
    ~BodySwap() { register_command(name_, previous_); }

private:
    std::string name_;
    CommandHandler previous_;
};

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the file with exactly these bytes, adding no newline.
void spit(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class RouterTest : public ::testing::Test {
protected:
    // Runs before every test, so a body swapped out by an earlier test is back in place.
    void SetUp() override { register_core_commands(); }
    TestApp t;
};

// --- The table ---------------------------------------------------------------

TEST(CommandTable, HoldsEveryCommandOnceWithSnakeCaseNamesAndSingleWordKeys) {
    // Every name must be unique and snake_case, and every argument key a single lowercase word.
    // find_command must return a pointer to that same table entry, not a copy.
    const auto& table = command_table();
    std::set<std::string_view> names;
    const std::regex snake("[a-z]+(_[a-z]+)*");
    for (const auto& spec : table) {
        EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
        EXPECT_TRUE(std::regex_match(std::string(spec.name), snake)) << spec.name;
        EXPECT_EQ(find_command(spec.name), &spec);
        for (const auto& arg : spec.args) EXPECT_TRUE(std::regex_match(std::string(arg.key), std::regex("[a-z]+")));
    }
}

TEST(CommandTable, CallersFollowTheWindowLabels) {
    struct Case {
        const char* command;
        const char* caller;
        bool allowed;
    };
    // Labels must match exactly and case-sensitively. A bare "postit-" is refused for save_image
    // although it is a note label, and ghost and hint are refused even the main page's commands.
    const Case cases[] = {
        {"load_memos", "main", true},
        {"load_memos", "Main", false},
        {"load_memos", "", false},
        {"load_memos", "settings", false},
        {"store_read", "cal-postit", true},
        {"store_write", "cal-postit", true},
        {"store_read", "postit-a", false},
        {"save_image", "main", true},
        {"save_image", "postit-abc", true},
        {"save_image", "postit-", false},
        {"save_image", "xpostit-abc", false},
        {"postit_get_data", "postit-7", true},
        {"postit_get_data", "main", false},
        {"peel_get_data", "peel", true},
        {"peel_get_data", "main", false},
        {"settings_snapshot", "settings", true},
        {"settings_snapshot", "manual", true},
        {"settings_snapshot", "patchnotes", true},
        {"settings_snapshot", "main", false},
        {"open_url", "patchnotes", true},
        {"open_url", "manual", false},
        {"open_url", "postit-abc", true},
        {"cal_resize_start", "cal-postit", true},
        {"cal_resize_start", "main", false},
        {"cal_broadcast", "cal-postit", true},
        {"quit_app", "settings", true},
        {"settings_set_opacity", "main", true},
        {"settings_set_tab_opacity", "main", false},
        {"panel_size_reset", "settings", true},
        {"panel_size_reset", "main", false},
        // The window openers: the main page only, never the opened windows.
        {"manual_open", "main", true},
        {"manual_open", "manual", false},
        {"patchnotes_open", "main", true},
        {"patchnotes_open", "patchnotes", false},
        // No page may call these.
        {"settings_open", "settings", false},
        {"set_content_span", "main", false},
        // The auxiliary pages call nothing but the peel page's one command.
        {"load_memos", "ghost", false},
        {"load_memos", "hint", false},
    };
    // ASSERT stops the test if a listed command is missing from the table.
    for (const auto& c : cases) {
        const CommandSpec* spec = find_command(c.command);
        ASSERT_NE(spec, nullptr) << c.command;
        EXPECT_EQ(caller_allowed(*spec, c.caller), c.allowed) << c.command << " from \"" << c.caller << "\"";
    }
}

// --- Dispatch ----------------------------------------------------------------

TEST_F(RouterTest, NamesMatchExactlyAndUnknownNamesAreNotHandled) {
    struct Case {
        std::string name;
        bool handled;
    };
    // Trailing or leading spaces, case changes, prefixes, longer names and a name carrying a NUL
    // byte in its 11 characters are all unknown. An unhandled call gets no answer at all.
    const Case cases[] = {
        {"load_memos", true}, {"Load_memos", false}, {"LOAD_MEMOS", false}, {"load_memos ", false},
        {" load_memos", false}, {"load_memo", false}, {"load_memosx", false}, {"", false},
        {"no_such_command", false}, {std::string("load_memos\0", 11), false},
    };
    for (const auto& c : cases) {
        auto call = make_call(c.name);
        EXPECT_EQ(dispatch_command(t.app, call.call), c.handled) << "\"" << c.name << "\"";
        EXPECT_EQ(call.reply->answer_count(), c.handled ? 1 : 0) << "\"" << c.name << "\"";
    }
}

// An empty CommandHandler counts as no body: the call is not handled and never answered.
TEST_F(RouterTest, CommandWithoutBodyIsRefusedLikeAnUnknownName) {
    bool ran = false;
    BodySwap none("set_ignore_mouse", {});
    auto call = make_call("set_ignore_mouse", {{"on", true}});
    EXPECT_FALSE(dispatch_command(t.app, call.call));
    EXPECT_FALSE(call.reply->answered());
    {
        // When this scope ends, the empty body from `none` returns, and `none` then restores the
        // original at the end of the test.
        BodySwap body("set_ignore_mouse", [&](App&, CommandCall& c, const Args& a) {
            ran = a.boolean("on");
            c.reply->resolve(nullptr);
        });
        auto again = make_call("set_ignore_mouse", {{"on", true}});
        EXPECT_TRUE(dispatch_command(t.app, again.call));
        EXPECT_TRUE(ran);
    }
}

// A refused caller gets neither a handled result nor an answer, and the body never touches the
// disk.
TEST_F(RouterTest, CallFromAWindowTheTableDoesNotNameHasNoEffect) {
    auto write = make_call("store_write", {{"name", "trash"}, {"data", json::array()}}, "settings");
    EXPECT_FALSE(dispatch_command(t.app, write.call));
    EXPECT_FALSE(write.reply->answered());
    EXPECT_FALSE(fs::exists(t.data() / "trash.json"));

    auto save = make_call("save_memos", {{"memos", json::array()}}, "postit-a");
    EXPECT_FALSE(dispatch_command(t.app, save.call));
    EXPECT_FALSE(fs::exists(t.data() / "memos.json"));
}

TEST_F(RouterTest, UndecodableArgumentsRejectNamingArgumentAndCommandWithoutRunningTheBody) {
    struct Case {
        const char* command;
        const char* args;  // JSON as a page sends it
        const char* key;
        const char* reason;
    };
    // 2147483648 is one past the largest signed 32-bit value and -2147483649 one below the
    // smallest. Keys are case-sensitive, so "Memos" is missing. Bytes must be a JSON array of
    // integers, not a string.
    const Case cases[] = {
        {"set_ignore_mouse", R"({})", "on", "missing key"},
        {"set_ignore_mouse", R"({"on":1})", "on", "expected a boolean"},
        {"set_ignore_mouse", R"({"on":"true"})", "on", "expected a boolean"},
        {"set_ignore_mouse", R"({"on":null})", "on", "expected a boolean"},
        {"set_ignore_mouse", R"([true])", "on", "missing key"},
        {"set_panel_offset", R"({})", "px", "missing key"},
        {"set_panel_offset", R"({"px":"12"})", "px", "expected a number"},
        {"set_panel_offset", R"({"px":null})", "px", "expected a number"},
        {"settings_set_opacity", R"({})", "pct", "missing key"},
        {"settings_set_opacity", R"({"pct":2147483648})", "pct", "integer out of the signed 32-bit range"},
        {"settings_set_opacity", R"({"pct":-2147483649})", "pct", "integer out of the signed 32-bit range"},
        {"settings_set_opacity", R"({"pct":18446744073709551615})", "pct", "integer out of the signed 32-bit range"},
        // A float is not a JSON integer, even when it is integral.
        {"settings_set_opacity", R"({"pct":5.0})", "pct", "expected an integer"},
        {"settings_set_opacity", R"({"pct":5.5})", "pct", "expected an integer"},
        {"settings_set_opacity", R"({"pct":"50"})", "pct", "expected an integer"},
        {"store_read", R"({})", "name", "missing key"},
        {"store_read", R"({"name":3})", "name", "expected a string"},
        {"store_read", R"({"name":null})", "name", "expected a string"},
        {"lock_set", R"({"pw":3})", "pw", "expected a string or null"},
        {"calpostit_open", R"({"x":"1"})", "x", "expected a number or null"},
        {"calpostit_open", R"({"x":1,"y":true})", "y", "expected a number or null"},
        {"save_memos", R"({})", "memos", "missing key"},
        {"save_memos", R"({"Memos":[]})", "memos", "missing key"},
        {"save_image", R"({"bytes":[0,256],"ext":"png"})", "bytes", "expected an array of integers 0 to 255"},
        {"save_image", R"({"bytes":[-1],"ext":"png"})", "bytes", "expected an array of integers 0 to 255"},
        {"save_image", R"({"bytes":[1.0],"ext":"png"})", "bytes", "expected an array of integers 0 to 255"},
        {"save_image", R"({"bytes":[null],"ext":"png"})", "bytes", "expected an array of integers 0 to 255"},
        {"save_image", R"({"bytes":"AAEC","ext":"png"})", "bytes", "expected an array of bytes"},
        {"save_image", R"({"ext":"png"})", "bytes", "missing key"},
        {"save_image", R"({"bytes":[1,2]})", "ext", "missing key"},
        // Arguments are decoded in table order: the first bad one is named.
        {"save_image", R"({"bytes":[256]})", "bytes", "expected an array of integers 0 to 255"},
    };
    // Each case swaps in a fresh body, so `ran` starts false and the real body comes back when the
    // iteration ends.
    for (const auto& c : cases) {
        bool ran = false;
        BodySwap body(c.command, [&](App&, CommandCall& call, const Args&) {
            ran = true;
            call.reply->resolve(nullptr);
        });
        auto call = make_call(c.command, json::parse(c.args));
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        // A decode failure still counts as handled and is answered once with an error in this
        // exact format.
        EXPECT_TRUE(dispatch_command(t.app, call.call));
        EXPECT_FALSE(ran);
        ASSERT_EQ(call.reply->answer_count(), 1);
        EXPECT_EQ(call.reply->error().value_or("<resolved>"),
                  std::string("invalid args `") + c.key + "` for command `" + c.command + "`: " + c.reason);
    }
    // Since no save_memos body ran, no memos file was made.
    EXPECT_FALSE(fs::exists(t.data() / "memos.json"));
}

// Calls decode_args directly, without dispatch, and expects no error for each value at its edge.
TEST(DecodeArgs, AcceptsEveryTypeAtItsLimits) {
    auto decode = [](const char* command, const char* text) {
        json args = json::parse(text);
        Args out;
        auto error = decode_args(*find_command(command), args, out);
        EXPECT_FALSE(error) << command << " " << text << ": " << error.value_or("");
        return out;
    };
    EXPECT_EQ(decode("settings_set_opacity", R"({"pct":2147483647})").int32("pct"), 2147483647);
    EXPECT_EQ(decode("settings_set_opacity", R"({"pct":-2147483648})").int32("pct"), -2147483648);
    EXPECT_EQ(decode("settings_set_opacity", R"({"pct":50})").int32("pct"), 50);
    // -0 parses as an integer and reads back as 0.
    EXPECT_EQ(decode("settings_set_opacity", R"({"pct":-0})").int32("pct"), 0);
    EXPECT_DOUBLE_EQ(decode("set_panel_offset", R"({"px":12})").number("px"), 12.0);
    EXPECT_DOUBLE_EQ(decode("set_panel_offset", R"({"px":-0.5})").number("px"), -0.5);
    // A number argument accepts the largest unsigned 64-bit value, read back as a double.
    EXPECT_DOUBLE_EQ(decode("set_panel_offset", R"({"px":18446744073709551615})").number("px"), 18446744073709551615.0);
    // Keys the spec does not name are ignored.
    EXPECT_FALSE(decode("set_ignore_mouse", R"({"on":false,"extra":1})").boolean("on"));
    EXPECT_EQ(decode("store_read", R"({"name":""})").text("name"), "");
    // A missing key and null both give nullopt, but an empty string is kept as a value.
    EXPECT_EQ(decode("lock_set", R"({})").optional_text("pw"), std::nullopt);
    EXPECT_EQ(decode("lock_set", R"({"pw":null})").optional_text("pw"), std::nullopt);
    EXPECT_EQ(decode("lock_set", R"({"pw":""})").optional_text("pw"), std::optional<std::string>(""));
    auto none = decode("calpostit_open", R"({"x":null})");
    EXPECT_EQ(none.optional_number("x"), std::nullopt);
    EXPECT_EQ(none.optional_number("y"), std::nullopt);
    auto both = decode("calpostit_open", R"({"x":1.5,"y":-2})");
    EXPECT_EQ(both.optional_number("x"), 1.5);
    EXPECT_EQ(both.optional_number("y"), -2.0);
    EXPECT_TRUE(decode("save_memos", R"({"memos":null})").any("memos").is_null());
    EXPECT_EQ(decode("tab_peel_start", R"({"memo":{"id":"a"}})").any("memo"), json({{"id", "a"}}));
    EXPECT_TRUE(decode("save_image", R"({"bytes":[],"ext":"png"})").bytes("bytes").empty());
    EXPECT_EQ(decode("save_image", R"({"bytes":[0,255,7],"ext":"gif"})").bytes("bytes"),
              (std::vector<uint8_t>{0, 255, 7}));
    // Commands with no required arguments accept null as the whole argument value.
    EXPECT_TRUE(decode("current_side", R"(null)").values.empty());
    EXPECT_EQ(decode("load_memos", R"(null)").optional_text("copy"), std::nullopt);
}

TEST(DecodeArgs, MovesLargeValuesOutOfTheCallInsteadOfCopying) {
    json args = {{"memos", json::array({{{"id", "a"}, {"html", std::string(1000, 'x')}}})}};
    Args out;
    // decode_args returns an empty optional on success.
    ASSERT_FALSE(decode_args(*find_command("save_memos"), args, out));
    // The value is moved out: the key stays but now holds null.
    EXPECT_TRUE(args.contains("memos"));
    EXPECT_TRUE(args["memos"].is_null());
    EXPECT_EQ(out.any("memos")[0]["id"], "a");
}

// --- load_memos and save_memos -------------------------------------------------

TEST_F(RouterTest, LoadMemosAnswersTheFileOrNull) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        json expected;
    };
    // Damaged text and a top-level object both answer null. A UTF-8 byte-order mark is skipped
    // before parsing.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, nullptr},
        {"damaged", std::string("[{\"id\":"), nullptr},
        {"byte-order mark", std::string("\xEF\xBB\xBF[{\"id\":\"a\"}]"), json::array({{{"id", "a"}}})},
        {"not an array", std::string("{\"a\":1}"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case so an earlier case's file cannot leak into this one.
        fs::remove(memos_path(t.app));
        if (c.file) spit(memos_path(t.app), *c.file);
        auto call = make_call("load_memos");
        ASSERT_TRUE(dispatch_command(t.app, call.call));
        EXPECT_EQ(call.reply->value(), std::optional<json>(c.expected));
        // What could not be read is kept aside, never answered as memos.
        if (c.file && c.expected.is_null()) {
            EXPECT_FALSE(fs::exists(memos_path(t.app)));
        }
    }
}

TEST_F(RouterTest, SaveMemosPrunesViewSizesOfMemosThatAreGone) {
    using Map = std::unordered_map<std::string, double>;
    struct Case {
        const char* name;
        json memos;
        Map widths, spans;
        Map widths_after, spans_after;
        bool settings_written;
    };
    // A "memo:<id>" key is dropped when no object in the array has that string id. Other keys such
    // as "memo", "search" and "calendar" stay. "memo:" is dropped too when no memo has an empty
    // id. A non-array prunes nothing. In these cases the settings file is written exactly when
    // viewWidths lost an entry; a span removed alone does not write it.
    const std::vector<Case> cases = {
        {"stale width and span", json::array({{{"id", "a"}}, {{"id", "b"}}}),
         {{"memo:a", 400}, {"memo:c", 500}, {"search", 350}}, {{"memo:c", 600}},
         {{"memo:a", 400}, {"search", 350}}, {}, true},
        {"only a stale span", json::array({{{"id", "a"}}}), {{"memo:a", 400}}, {{"memo:z", 700}},
         {{"memo:a", 400}}, {}, false},
        {"empty array", json::array(),
         {{"memo:a", 1}, {"memo", 2}, {"memo:", 3}, {"search", 4}, {"calendar", 5}}, {{"memo:b", 6}, {"memo", 7}},
         {{"memo", 2}, {"search", 4}, {"calendar", 5}}, {{"memo", 7}}, true},
        {"numeric ids count as absent", json::array({{{"id", 1}}}), {{"memo:1", 400}}, {},
         {}, {}, true},
        {"odd elements", json::array({"a", nullptr, {{"id", nullptr}}, {{"id", "b"}}}),
         {{"memo:b", 1}, {"memo:a", 2}}, {},
         {{"memo:b", 1}}, {}, true},
        {"an object prunes nothing", json({{"id", "x"}}), {{"memo:a", 1}}, {{"memo:b", 2}},
         {{"memo:a", 1}}, {{"memo:b", 2}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first so settings_written reflects only this case.
        fs::remove(store_file_path(t.app, "settings"));
        with_state(t.app, [&](AppState& s) {
            s.settings.viewWidths = c.widths;
            s.settings.viewSpans = c.spans;
        });
        auto call = make_call("save_memos", {{"memos", c.memos}});
        ASSERT_TRUE(dispatch_command(t.app, call.call));
        EXPECT_EQ(call.reply->value(), std::optional<json>(true));
        with_state(t.app, [&](AppState& s) {
            EXPECT_EQ(s.settings.viewWidths, c.widths_after);
            EXPECT_EQ(s.settings.viewSpans, c.spans_after);
        });
        // The memos file holds exactly what was sent, odd elements and non-arrays included.
        EXPECT_EQ(read_json(memos_path(t.app)), std::optional<json>(c.memos));
        auto settings = read_json(store_file_path(t.app, "settings"));
        EXPECT_EQ(settings.has_value(), c.settings_written);
        // Only the widths are compared in the written file.
        if (settings) {
            json widths = json::object();
            for (const auto& [k, v] : c.widths_after) widths[k] = v;
            EXPECT_EQ((*settings)["viewWidths"], widths);
        }
    }
}

TEST_F(RouterTest, SaveMemosAnswersFalseWhenTheFileCannotBeWrittenYetStillPrunes) {
    // With a directory at the memos path the write cannot complete, so the answer is false. The
    // pruning still happens and the directory is left in place.
    fs::create_directories(memos_path(t.app));  // a folder in the way of the rename
    with_state(t.app, [](AppState& s) { s.settings.viewWidths = {{"memo:gone", 400}}; });
    auto call = make_call("save_memos", {{"memos", json::array()}});
    ASSERT_TRUE(dispatch_command(t.app, call.call));
    EXPECT_EQ(call.reply->value(), std::optional<json>(false));
    with_state(t.app, [](AppState& s) { EXPECT_TRUE(s.settings.viewWidths.empty()); });
    EXPECT_TRUE(fs::is_directory(memos_path(t.app)));
}

// A misspelled key is a decode error, so the body never runs: the file stays byte for byte and no
// width is pruned.
TEST_F(RouterTest, SaveMemosWithoutItsArgumentLeavesTheFileAsItWas) {
    spit(memos_path(t.app), "[{\"id\":\"keep\"}]");
    with_state(t.app, [](AppState& s) { s.settings.viewWidths = {{"memo:x", 1}}; });
    auto call = make_call("save_memos", {{"memo", json::array()}});
    ASSERT_TRUE(dispatch_command(t.app, call.call));
    EXPECT_TRUE(call.reply->error().has_value());
    EXPECT_EQ(slurp(memos_path(t.app)), "[{\"id\":\"keep\"}]");
    with_state(t.app, [](AppState& s) { EXPECT_EQ(s.settings.viewWidths.size(), 1u); });
}

TEST_F(RouterTest, MemoTextWithALoneSurrogateSavesOnceRepaired) {
    // What a page's JSON.stringify may send for a string cut inside a pair.
    const std::string page_json = R"({"memos":[{"id":"a","title":"x\ud800y","html":"\udc00"}]})";
    // The raw text fails a strict parse. repair_json_text turns each lone surrogate into U+FFFD,
    // stored as the UTF-8 bytes EF BF BD.
    EXPECT_TRUE(json::parse(page_json, nullptr, false).is_discarded());
    json args = json::parse(repair_json_text(page_json));
    auto call = make_call("save_memos", args);
    ASSERT_TRUE(dispatch_command(t.app, call.call));
    EXPECT_EQ(call.reply->value(), std::optional<json>(true));
    auto saved = read_json(memos_path(t.app));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ((*saved)[0]["title"], "x\xEF\xBF\xBDy");
    EXPECT_EQ((*saved)[0]["html"], "\xEF\xBF\xBD");
}

TEST(MemoViewKeys, AreTheStringIdsOfTheArraysObjects) {
    // Duplicates collapse into one key and an empty id gives "memo:". Numeric ids, non-objects and
    // objects without an id are skipped. Anything but an array gives no keys.
    EXPECT_EQ(live_memo_view_keys(json::parse(R"([{"id":"a"},{"id":"a"},{"id":""},{"id":2},[],{"x":"b"}])")),
              (std::set<std::string>{"memo:a", "memo:"}));
    EXPECT_TRUE(live_memo_view_keys(json::parse(R"({"id":"a"})")).empty());
    EXPECT_TRUE(live_memo_view_keys(nullptr).empty());
}

// --- Named stores --------------------------------------------------------------

TEST_F(RouterTest, OnlyTheFourStoresAreReadOrWritten) {
    // Case changes, spaces, an extension, path separators and "memos" are all refused: writes
    // answer false and reads answer null.
    for (const char* name : {"settings.json", "Trash", "", " trash", "trash ", "trash.json", "../trash", "memos",
                             "favorites/x"}) {
        SCOPED_TRACE(std::string("\"") + name + "\"");
        auto write = make_call("store_write", {{"name", name}, {"data", {1, 2}}});
        ASSERT_TRUE(dispatch_command(t.app, write.call));
        EXPECT_EQ(write.reply->value(), std::optional<json>(false));
        auto read = make_call("store_read", {{"name", name}});
        ASSERT_TRUE(dispatch_command(t.app, read.call));
        EXPECT_EQ(read.reply->value(), std::optional<json>(nullptr));
    }
    // Nothing was written under the data folder, whether or not it exists yet.
    EXPECT_TRUE(!fs::exists(t.data()) || fs::is_empty(t.data()));
    // "../trash" did not escape into the folder above.
    EXPECT_FALSE(fs::exists(t.base / "trash.json"));

    // The four store names are written from cal-postit and read back with the default caller.
    for (const char* name : {"favorites", "trash", "calendar", "settings"}) {
        SCOPED_TRACE(name);
        const json data = {{"store", name}, {"list", {1, 2.5, "three"}}};
        auto write = make_call("store_write", {{"name", name}, {"data", data}}, "cal-postit");
        ASSERT_TRUE(dispatch_command(t.app, write.call));
        EXPECT_EQ(write.reply->value(), std::optional<json>(true));
        EXPECT_TRUE(fs::exists(t.data() / (std::string(name) + ".json")));
        auto read = make_call("store_read", {{"name", name}});
        ASSERT_TRUE(dispatch_command(t.app, read.call));
        // The settings store answers the record in effect, as loaded at start.
        const json expected = std::string(name) == "settings" ? settings_json_value(t.app.state.settings) : data;
        EXPECT_EQ(read.reply->value(), std::optional<json>(expected));
    }
}

// apply_settings_json replaces out-of-range stored values: tabScale -1 and opacity 0 both read
// back as 1.0, and side "middle" as "right". A valid editorSize of 16 comes back as 16.0.
TEST_F(RouterTest, ReadingTheSettingsStoreAnswersTheLoadedRecordNotAbsurdStoredValues) {
    spit(store_file_path(t.app, "settings"), R"({"tabScale": -1, "opacity": 0, "side": "middle", "editorSize": 16})");
    const json stored = *read_json(store_file_path(t.app, "settings"));
    with_state(t.app, [&](AppState& s) { apply_settings_json(s.settings, stored); });
    auto read = make_call("store_read", {{"name", "settings"}});
    ASSERT_TRUE(dispatch_command(t.app, read.call));
    const json answer = read.reply->value().value_or(json());
    EXPECT_EQ(answer["tabScale"], 1.0);
    EXPECT_EQ(answer["opacity"], 1.0);
    EXPECT_EQ(answer["side"], "right");
    EXPECT_EQ(answer["editorSize"], 16.0);
}

// The calendar file starts with a byte-order mark, trash is cut off and favorites has no file.
TEST_F(RouterTest, StoreReadSkipsAByteOrderMarkAndAnswersNullForDamage) {
    spit(store_file_path(t.app, "calendar"), "\xEF\xBB\xBF[1,2]");
    spit(store_file_path(t.app, "trash"), "[1,");
    auto cal = make_call("store_read", {{"name", "calendar"}});
    auto trash = make_call("store_read", {{"name", "trash"}});
    auto favorites = make_call("store_read", {{"name", "favorites"}});
    // All three are dispatched before any answer is checked.
    for (auto* c : {&cal, &trash, &favorites}) ASSERT_TRUE(dispatch_command(t.app, c->call));
    EXPECT_EQ(cal.reply->value(), std::optional<json>(json::array({1, 2})));
    EXPECT_EQ(trash.reply->value(), std::optional<json>(nullptr));
    EXPECT_EQ(favorites.reply->value(), std::optional<json>(nullptr));
}

// A settings write waits for the state lock, but it only writes the file. The in-memory settings
// keep their side of "right".
TEST_F(RouterTest, WritingTheSettingsStoreWaitsForTheStateLockAndLeavesTheStateAlone) {
    auto call = make_call("store_write", {{"name", "settings"}, {"data", {{"side", "left"}}}});
    std::unique_lock<std::mutex> held(t.app.state_mutex);
    // Dispatched on another thread so this one can keep holding the lock.
    std::thread caller([&] { dispatch_command(t.app, call.call); });
    // While the lock is held the write must not happen (a slow thread can only
    // make this pass wrongly, never fail wrongly).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(call.reply->answered());
    EXPECT_FALSE(fs::exists(store_file_path(t.app, "settings")));
    // Releasing the lock lets the waiting write finish; the join makes its answer visible before
    // the checks.
    held.unlock();
    caller.join();
    EXPECT_EQ(call.reply->value(), std::optional<json>(true));
    EXPECT_EQ(read_json(store_file_path(t.app, "settings")), std::optional<json>(json({{"side", "left"}})));
    with_state(t.app, [](AppState& s) { EXPECT_EQ(s.settings.side, "right"); });
}

}  // namespace
}  // namespace pelbo
