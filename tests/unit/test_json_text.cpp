/*
 * Checks that json_file_text and write_json_file_text produce exactly the bytes of the library's
 * two-space pretty dump with non-ASCII text kept as UTF-8, and that parse_json_text accepts and
 * refuses the same texts as the library parser. A shared list of awkward values drives the byte
 * comparison and a round trip back through parse_json_text. A large array checks that streamed
 * pieces join to the same bytes and that a sink answering false stops the write. Texts holding
 * bytes that are not valid UTF-8 must give no result from either writer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/json_text.h"

using namespace pelbo;

namespace {

// Values that have tripped JSON writers: every escape, every control
// character, Korean and emoji, both ends of the number types, and empty
// containers at every depth.
std::vector<std::pair<std::string, json>> awkward_values() {
    // Collects every byte from 0x00 through 0x1F, then DEL, so each control character passes
    // through the writer; appending char 0 keeps the NUL inside the std::string.
    std::string controls;
    for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
    controls += "\x7f";
    return {
        {"Korean and emoji", "오늘 할 일 — 장보기 😀👍🏽 👨‍👩‍👧"},
        {"escapes", "quote \" backslash \\ slash / tab\tnew\nline\rform\fback\b"},
        {"controls", controls},
        {"a text of escapes only", "\"\"\\\\\n\n"},
        {"escape at every block edge", std::string(31, 'a') + "\"" + std::string(32, 'b') + "\\" + std::string(33, 'c')},
        {"empty text", ""},
        {"long text", std::string(100000, 'x') + "\n" + std::string(3000, '\"')},
        {"integers", json::array({0, 1, -1, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                                  std::numeric_limits<uint64_t>::max(), 1700000000000})},
        {"doubles", json::array({0.1, 1e300, -1e300, 1e-300, -0.0, 0.0, 1.0, 100.0, 1.5e-7, 123456789.125,
                                 std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::denorm_min()})},
        {"not finite", json::array({std::nan(""), std::numeric_limits<double>::infinity()})},
        {"scalars", json::array({true, false, nullptr})},
        {"empty containers", json::parse(R"({"a": {}, "b": [], "c": [{}, [], [[]], {"d": {}}], "e": {"f": []}})")},
        {"keys in byte order", json::parse(R"({"b": 1, "a": 2, "B": 3, "가": 4, "\u0001": 5, "": 6, "aa": 7, "a\"": 8})")},
        {"a memo", json::parse(R"([{"id": "m1", "title": "메모 1", "html": "<p class=\"x\">안녕</p>",
                                   "createdAt": 1700000000000, "bookmarked": false, "archived": true,
                                   "reminder": {"at": 1.5, "done": null}}])")},
        {"top-level scalar", 42},
        {"top-level text", "just text"},
        {"empty object", json::object()},
        {"empty array", json::array()},
    };
}

}  // namespace

TEST(JsonFileText, MatchesTheLibrarysPrettyDumpByteForByte) {
    for (const auto& [name, value] : awkward_values()) {
        SCOPED_TRACE(name);
        // The reference bytes use indent 2 with spaces, ensure_ascii false so Korean and emoji
        // stay as raw UTF-8, and the strict error handler, which throws on invalid UTF-8.
        const std::string expected = value.dump(2, ' ', false, json::error_handler_t::strict);
        auto text = json_file_text(value);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, expected);
        // The bytes read back as the same value (not finite numbers become null).
        auto back = parse_json_text(*text);
        ASSERT_TRUE(back);
        // Dumps are compared rather than values because NaN never equals itself; the writer turns
        // NaN and infinity into null, so reparsing the expected text gives null there too.
        EXPECT_EQ(back->dump(), json::parse(expected).dump());
    }
}

TEST(JsonFileText, PiecesOfALargeFileJoinToTheSameBytes) {
    // 3,000 memos of about 2 KB: several pieces, each ending between values.
    json memos = json::array();
    const std::string html = "<div>오늘 할 일: 장보기, \"은행\" 들르기 😀\n</div>";
    for (int i = 0; i < 3000; ++i) {
        std::string body;
        while (body.size() < 2000) body += html;
        memos.push_back({{"id", "m" + std::to_string(i)}, {"html", body}, {"createdAt", 1700000000000 + i}});
    }
    std::vector<std::string> pieces;
    // The sink copies each piece into its own string instead of keeping the string_view, then
    // returns true to ask for more.
    ASSERT_TRUE(write_json_file_text(memos, [&](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
    }));
    EXPECT_GT(pieces.size(), 2u);
    std::string joined;
    for (const auto& piece : pieces) joined += piece;
    EXPECT_EQ(joined, memos.dump(2, ' ', false, json::error_handler_t::strict));

    // A sink that stops ends the write with false and is not called again.
    int calls = 0;
    // On the first call ++calls gives 1, which is not above 1, so the sink answers false at once;
    // calls staying at 1 proves no later piece was offered.
    EXPECT_FALSE(write_json_file_text(memos, [&](std::string_view) { return ++calls > 1 ? true : false; }));
    EXPECT_EQ(calls, 1);
}

TEST(JsonFileText, TextsThatAreNotUtf8GiveNone) {
    // Each case hides one bad byte sequence in a different place: the whole text, an array
    // element, an object key, and a nested array element.
    const json cases[] = {
        std::string("\xFF\xFE"),
        json::array({"fine", std::string("cut \xEC\x98")}),  // a sequence cut short
        json::object({{std::string("key \xC0\xAF"), 1}}),   // an overlong form in a key
        json::array({std::string("\xED\xA0\x80")}),          // a surrogate written as UTF-8
    };
    for (const json& value : cases) {
        // The failure message uses the replace handler because a strict dump would throw on these
        // same bytes.
        EXPECT_FALSE(json_file_text(value)) << value.dump(-1, ' ', false, json::error_handler_t::replace);
        // The streaming writer must refuse as well, even with a sink that accepts everything.
        EXPECT_FALSE(write_json_file_text(value, [](std::string_view) { return true; }));
    }
}

TEST(ParseJsonText, GivesWhatTheLibrarysParserGives) {
    // Accepted texts cover duplicate keys, a byte order mark, surrounding whitespace, top-level
    // scalars and integers at and beyond the 64-bit limits; the cases after the marker must be
    // refused by both parsers.
    const std::string cases[] = {
        R"({"b": 1, "a": [true, false, null], "c": {"d": "e"}})",
        R"(["\u00e9\ud83d\ude00\n\t\"\\\/", "한글 😀", "\u0000"])",
        R"([0, -0, 5, -5, 9223372036854775807, 9223372036854775808, 18446744073709551615])",
        R"([18446744073709551616, -9223372036854775808, -9223372036854775809, 1e400, -1e400, 1e-400])",
        R"([0.1, 1e300, -0.0, 1.0, 1E2, 2.5e-3, 123456789012345678901234567890])",
        R"({"a": 1, "a": 2, "b": {"c": 1, "c": [3]}})",
        "\xEF\xBB\xBF[1]",
        "  \n[1]\t ",
        "\"top\"",
        "7",
        // Refused by both:
        "[1,]", "{\"a\" 1}", "[1] [2]", "", "[\"\\ud800\"]", "[\"\xFF\"]", "[\"tab\there\"]", "nul", "[01]",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // With no callback and allow_exceptions false, the library returns a discarded value
        // instead of throwing, which marks the texts it refuses.
        const json expected = json::parse(text, nullptr, false);
        auto parsed = parse_json_text(text);
        if (expected.is_discarded()) {
            EXPECT_FALSE(parsed);
            continue;
        }
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, expected);
        EXPECT_EQ(parsed->dump(), expected.dump());  // tells 1.0 from 1
    }
    // Integers keep the library's types, which the argument checks rely on.
    auto numbers = parse_json_text("[5, -5, 18446744073709551615, 5.0]");
    ASSERT_TRUE(numbers);
    EXPECT_TRUE((*numbers)[0].is_number_unsigned());
    EXPECT_TRUE((*numbers)[1].is_number_integer() && !(*numbers)[1].is_number_unsigned());
    EXPECT_TRUE((*numbers)[2].is_number_unsigned());
    EXPECT_TRUE((*numbers)[3].is_number_float());
}
