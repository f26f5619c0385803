/*
 * Tests for how apply_settings_json reads a parsed JSON document into Settings and how
 * settings_json_value and json_file_text write it back. On load, a root that is not an object
 * changes nothing, a field of the wrong type or with an unusable value keeps its default, and bad
 * entries in the per-view maps are dropped one by one. On write, keys come out in sorted order
 * with two-space indents, and non-finite numbers are written as null, which reads back as the
 * default. settings_to_json stores the result at store_file_path(app, "settings") beneath
 * app.user_data_base.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/app.h"
#include "core/json_files.h"
#include "temp_dir.h"

using namespace pelbo;

namespace {

// Starts from defaults so each case checks only the fields its JSON sets.
Settings load(const std::string& text) {
    Settings s;
    apply_settings_json(s, json::parse(text));
    return s;
}

}  // namespace

TEST(SettingsLoad, NonObjectsLeaveEveryDefault) {
    for (const char* text : {"[1,2]", "\"right\"", "null", "42"}) {
        Settings s = load(text);
        // Whole structs are compared through their JSON form.
        EXPECT_EQ(settings_json_value(s), settings_json_value(Settings{})) << text;
    }
}

TEST(SettingsLoad, FieldRules) {
    struct Case {
        const char* text;
        std::function<void(const Settings&)> check;
    };
    // A contentSpan of 120 loads as 300 while 512 stays, and a view span of 50 likewise becomes
    // 300; view widths have no such floor. Non-string fonts and lockHash are unset, but an empty
    // lockHash is kept while an empty editorFont is not. Position needs both x and y and keeps
    // fractions. A non-bool flag keeps its default (anim stays true). An oversized panelWidth
    // integer is kept as a double.
    const Case cases[] = {
        {R"({"contentSpan": 120})", [](const Settings& s) { EXPECT_EQ(s.contentSpan, 300.0); }},
        {R"({"contentSpan": 512})", [](const Settings& s) { EXPECT_EQ(s.contentSpan, 512.0); }},
        {R"({"viewSpans": {"memo:a": 50, "memo:b": "wide", "search": 700}})",
         [](const Settings& s) {
             ASSERT_EQ(s.viewSpans.size(), 2u);
             EXPECT_EQ(s.viewSpans.at("memo:a"), 300.0);
             EXPECT_EQ(s.viewSpans.at("search"), 700.0);
         }},
        {R"({"viewWidths": {"memo:a": 50, "x": true}})",
         [](const Settings& s) {
             ASSERT_EQ(s.viewWidths.size(), 1u);
             EXPECT_EQ(s.viewWidths.at("memo:a"), 50.0);
         }},
        {R"({"editorFont": ""})", [](const Settings& s) { EXPECT_FALSE(s.editorFont); }},
        {R"({"editorFont": 12, "tabFont": " Noto Sans "})",
         [](const Settings& s) {
             EXPECT_FALSE(s.editorFont);
             EXPECT_EQ(s.tabFont, " Noto Sans ");
         }},
        {R"({"x": 10})", [](const Settings& s) { EXPECT_FALSE(s.position); }},
        {R"({"x": 100.9, "y": -3.7})",
         [](const Settings& s) { EXPECT_EQ(s.position, std::make_pair(100.9, -3.7)); }},
        {R"({"lockHash": ""})", [](const Settings& s) { EXPECT_EQ(s.lockHash, ""); }},
        {R"({"lockHash": 5})", [](const Settings& s) { EXPECT_FALSE(s.lockHash); }},
        {R"({"tabScale": 7, "opacity": 0.4})",
         [](const Settings& s) {
             EXPECT_EQ(s.tabScale, 7.0);
             EXPECT_EQ(s.opacity, 0.4);
         }},
        {R"({"themeLight": 1, "anim": "no", "autoHide": true})",
         [](const Settings& s) {
             EXPECT_FALSE(s.themeLight);
             EXPECT_TRUE(s.anim);
             EXPECT_TRUE(s.autoHide);
         }},
        {R"({"side": "left", "hotkey": "", "lastSeenVersion": 3})",
         [](const Settings& s) {
             EXPECT_EQ(s.side, "left");
             EXPECT_EQ(s.hotkey, "");
             EXPECT_EQ(s.lastSeenVersion, "");
         }},
        {R"({"opacity": null, "panelWidth": 18446744073709551615})",
         [](const Settings& s) {
             EXPECT_EQ(s.opacity, 1.0);
             EXPECT_EQ(s.panelWidth, 18446744073709551615.0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        c.check(load(c.text));
    }
}

// Stored values that would leave nothing usable on screen load as the
// field's default; the nearest usable values a person could pick stay.
TEST(SettingsLoad, UnusableValuesCountAsMissing) {
    struct Case {
        const char* text;
        bool kept;  // whether the stored value is taken
    };
    // Side must match exactly, case and spaces included. tabScale and the sizes must be above
    // zero. opacity has a floor of 0.1, tabOpacity rejects 0.05 and accepts 2.5.
    const Case cases[] = {
        {R"({"side": "Right"})", false},      {R"({"side": "middle"})", false},
        {R"({"side": ""})", false},           {R"({"side": " left"})", false},
        {R"({"side": "bottom"})", true},      {R"({"tabScale": 0})", false},
        {R"({"tabScale": -1})", false},       {R"({"tabScale": 0.82})", true},
        {R"({"panelWidth": -5})", false},     {R"({"panelWidth": 0})", false},
        {R"({"panelWidth": 300})", true},     {R"({"editorSize": -30})", false},
        {R"({"editorSize": 0})", false},      {R"({"editorSize": 9})", true},
        {R"({"calWidth": 0})", false},        {R"({"calHeight": -540})", false},
        {R"({"calHeight": 200})", true},      {R"({"opacity": 0})", false},
        {R"({"opacity": 0.099})", false},     {R"({"opacity": -2})", false},
        {R"({"opacity": 0.1})", true},        {R"({"tabOpacity": 0.05})", false},
        {R"({"tabOpacity": 0.4})", true},     {R"({"tabOpacity": 2.5})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const json stored = json::parse(c.text);
        // Each case stores a single key, whose written value must equal either the stored value or
        // the default's.
        const std::string key = stored.begin().key();
        const json value = stored.begin().value();
        const json loaded = settings_json_value(load(c.text));
        const json fallback = settings_json_value(Settings{});
        EXPECT_EQ(loaded[key], c.kept ? value : fallback[key]);
    }
}

TEST(SettingsLoad, UnusableViewSizesAreSkippedAndAHugeSpanStaysForTheScreenCheck) {
    // Non-positive view sizes are dropped while the other entries stay; a negative contentSpan
    // falls back to 300.
    Settings s = load(R"({"viewWidths": {"memo:a": -1, "memo:b": 0, "search": 400},
                          "viewSpans": {"memo:a": -20, "calendar": 0, "search": 1e308},
                          "contentSpan": -3})");
    EXPECT_EQ(s.viewWidths, (std::unordered_map<std::string, double>{{"search", 400.0}}));
    EXPECT_EQ(s.viewSpans, (std::unordered_map<std::string, double>{{"search", 1e308}}));
    EXPECT_EQ(s.contentSpan, 300.0);
}

TEST(SettingsJson, DefaultFileBytes) {
    // Unset lockHash and position are left out entirely, while unset fonts appear as null; whole
    // numbers carry ".0" and the text has no trailing newline.
    const std::string expected = R"({
  "anim": true,
  "autoHide": false,
  "calHeight": 540.0,
  "calWidth": 360.0,
  "contentSpan": 300.0,
  "editorFont": null,
  "editorSize": 14.0,
  "hotkey": "alt+space",
  "lastSeenVersion": "",
  "opacity": 1.0,
  "panelWidth": 320.0,
  "side": "right",
  "tabFont": null,
  "tabOpacity": 1.0,
  "tabScale": 1.0,
  "themeLight": false,
  "viewSpans": {},
  "viewWidths": {}
})";
    EXPECT_EQ(json_file_text(settings_json_value(Settings{})), expected);
}

TEST(SettingsJson, OptionalKeysNonFiniteAndNestedOrder) {
    Settings s;
    s.lockHash = "";
    s.position = std::make_pair(412.5, -3.0);
    s.opacity = std::numeric_limits<double>::quiet_NaN();
    s.tabScale = std::numeric_limits<double>::infinity();
    s.viewWidths = {{"search", 400.0}, {"memo:b", 310.0}, {"calendar", 360.0}};
    s.editorFont = "나눔고딕";
    // An empty lockHash is still written, the non-ASCII font appears as raw UTF-8, and the nested
    // map is sorted by key.
    const std::string text = *json_file_text(settings_json_value(s));
    EXPECT_NE(text.find("\"lockHash\": \"\""), std::string::npos);
    EXPECT_NE(text.find("\"opacity\": null"), std::string::npos);
    EXPECT_NE(text.find("\"tabScale\": null"), std::string::npos);
    EXPECT_NE(text.find("\"editorFont\": \"나눔고딕\""), std::string::npos);
    EXPECT_NE(text.find("\"viewWidths\": {\n    \"calendar\": 360.0,\n    \"memo:b\": 310.0,\n    \"search\": 400.0\n  }"),
              std::string::npos);
    EXPECT_LT(text.find("\"x\": 412.5"), text.find("\"y\": -3.0"));
    // "y" occurs exactly once, so position is written once as separate x and y keys.
    EXPECT_EQ(text.rfind("\"y\""), text.find("\"y\""));
    EXPECT_EQ(text.back(), '}');

    // A null written for a non-finite value loads back as the default.
    Settings again;
    apply_settings_json(again, json::parse(text));
    EXPECT_EQ(again.opacity, 1.0);
    EXPECT_EQ(again.tabScale, 1.0);
    EXPECT_EQ(again.position, std::make_pair(412.5, -3.0));
}

TEST(SettingsJson, WrittenAtTheSettingsStorePath) {
    TempDir dir;
    App app;
    app.user_data_base = dir.path();
    app.state.settings.side = "left";
    settings_to_json(app, app.state);
    // The stored file reads back as JSON holding the changed field.
    auto back = read_json(store_file_path(app, "settings"));
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["side"], "left");
    EXPECT_EQ(store_file_path(app, "settings"), dir.path() / "com.pelbo.memo" / "settings.json");
}
