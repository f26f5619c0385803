/*
 * Reads and writes the settings record as JSON. apply_settings_json lays a parsed object over an
 * existing Settings field by field. A stored value that is missing, of the wrong type or out of
 * range keeps the field's current value, so a partial or damaged file falls back per field rather
 * than as a whole. settings_json_value writes the reverse and turns non-finite numbers into null.
 * save_settings_soon waits 300 ms, then writes "settings.json" under the state lock.
 */
#include "core/app_state.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/app.h"
#include "core/json_files.h"

namespace pelbo {
namespace {

// NaN raised to 300 gives 300, as max(NaN, 300) does.
double at_least_300(double v) { return (v >= 300.0) ? v : 300.0; }

// Only a JSON string replaces the field; a missing key or any other type leaves it as it was.
void take_string(const json& obj, const char* key, std::string& field) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_string()) field = it->get<std::string>();
}

// Integers and floats are both accepted and read as double.
void take_number(const json& obj, const char* key, double& field) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_number()) field = it->get<double>();
}

// A size or scale that is zero, negative or not finite would leave nothing
// to see: such a stored value counts as missing.
void take_size(const json& obj, const char* key, double& field) {
    // Works on a copy so an unusable stored value never reaches the field; a stored panelWidth of
    // 0 leaves the earlier width in place.
    double v = field;
    take_number(obj, key, v);
    if (usable_size(v)) field = v;
}

// An opacity below the floor makes the panel or the rail all but invisible.
void take_opacity(const json& obj, const char* key, double& field) {
    // A value below kMinUsableOpacity, or NaN, leaves the current opacity.
    double v = field;
    take_number(obj, key, v);
    if (usable_opacity(v)) field = v;
}

// Only the four edge names dock the window; any other text counts as missing.
void take_side(const json& obj, std::string& field) {
    // A stored "center" fails is_dock_side and leaves the current side.
    std::string v = field;
    take_string(obj, "side", v);
    if (is_dock_side(v)) field = v;
}

void take_bool(const json& obj, const char* key, bool& field) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_boolean()) field = it->get<bool>();
}

// A non-empty string is taken as it is; anything else means none.
std::optional<std::string> font_name(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        return it->get<std::string>();
    return std::nullopt;
}

// Entries merge into the map: names not in the stored object keep their values. Non-numbers and
// unusable sizes are skipped. With raise_to_300, a stored 120 becomes 300 and a stored 450 stays
// 450.
void take_view_map(const json& obj, const char* key, std::unordered_map<std::string, double>& map,
                   bool raise_to_300) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_object()) return;
    for (const auto& [name, value] : it->items()) {
        if (!value.is_number()) continue;
        double v = value.get<double>();
        if (!usable_size(v)) continue;
        map[name] = raise_to_300 ? at_least_300(v) : v;
    }
}

json view_map_json(const std::unordered_map<std::string, double>& map) {
    json out = json::object();
    for (const auto& [key, value] : map) out[key] = float_json(value);
    return out;
}

// None becomes JSON null, so the key is still written.
json optional_text(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

}  // namespace

// Matching is exact and case-sensitive; "Right" is not a dock side.
bool is_dock_side(std::string_view side) {
    return side == "right" || side == "left" || side == "top" || side == "bottom";
}

bool usable_size(double v) { return std::isfinite(v) && v > 0.0; }

// NaN fails isfinite, so it never counts as usable.
bool usable_opacity(double v) { return std::isfinite(v) && v >= kMinUsableOpacity; }

// JSON numbers cannot hold NaN or infinity. A null written here reads back as not a number, so the
// take_ helpers keep the default.
json float_json(double value) {
    if (!std::isfinite(value)) return nullptr;
    return json(value);
}

void apply_settings_json(Settings& s, const json& v) {
    // Anything other than an object leaves every setting unchanged.
    if (!v.is_object()) return;
    take_side(v, s.side);
    take_size(v, "tabScale", s.tabScale);
    take_size(v, "panelWidth", s.panelWidth);
    // Unlike take_size, any finite number is accepted and raised: 0 and -10 both become 300, while
    // 500 stays 500.
    if (auto it = v.find("contentSpan"); it != v.end() && it->is_number() && std::isfinite(it->get<double>()))
        s.contentSpan = at_least_300(it->get<double>());
    take_size(v, "editorSize", s.editorSize);
    // font_name returns none when the key is absent, so a record without editorFont clears a font
    // set earlier instead of keeping it.
    s.editorFont = font_name(v, "editorFont");
    s.tabFont = font_name(v, "tabFont");
    take_opacity(v, "opacity", s.opacity);
    take_opacity(v, "tabOpacity", s.tabOpacity);
    take_string(v, "lastSeenVersion", s.lastSeenVersion);
    // A non-string value, including null, leaves an existing hash in place.
    if (auto it = v.find("lockHash"); it != v.end() && it->is_string()) s.lockHash = it->get<std::string>();
    take_bool(v, "themeLight", s.themeLight);
    take_bool(v, "anim", s.anim);
    take_bool(v, "autoHide", s.autoHide);
    take_string(v, "hotkey", s.hotkey);
    take_size(v, "calWidth", s.calWidth);
    take_size(v, "calHeight", s.calHeight);
    take_view_map(v, "viewWidths", s.viewWidths, false);
    take_view_map(v, "viewSpans", s.viewSpans, true);
    auto x = v.find("x");
    auto y = v.find("y");
    // Both coordinates must be numbers; x alone leaves the position as it was.
    if (x != v.end() && y != v.end() && x->is_number() && y->is_number())
        s.position = std::make_pair(x->get<double>(), y->get<double>());
}

json settings_json_value(const Settings& s) {
    // Keys are set in alphabetical order. lockHash, x and y appear only when set.
    json out = json::object();
    out["anim"] = s.anim;
    out["autoHide"] = s.autoHide;
    out["calHeight"] = float_json(s.calHeight);
    out["calWidth"] = float_json(s.calWidth);
    out["contentSpan"] = float_json(s.contentSpan);
    out["editorFont"] = optional_text(s.editorFont);
    out["editorSize"] = float_json(s.editorSize);
    out["hotkey"] = s.hotkey;
    out["lastSeenVersion"] = s.lastSeenVersion;
    if (s.lockHash) out["lockHash"] = *s.lockHash;
    out["opacity"] = float_json(s.opacity);
    out["panelWidth"] = float_json(s.panelWidth);
    out["side"] = s.side;
    out["tabFont"] = optional_text(s.tabFont);
    out["tabOpacity"] = float_json(s.tabOpacity);
    out["tabScale"] = float_json(s.tabScale);
    out["themeLight"] = s.themeLight;
    out["viewSpans"] = view_map_json(s.viewSpans);
    out["viewWidths"] = view_map_json(s.viewWidths);
    if (s.position) {
        out["x"] = float_json(s.position->first);
        out["y"] = float_json(s.position->second);
    }
    return out;
}

void settings_to_json(App& app, const AppState& state) {
    write_data_file(app, store_file_path(app, "settings"), settings_json_value(state.settings), FileShape::Object);
}

void save_settings_soon(App& app) {
    // The sleep happens before the lock is taken, so other threads can change the state meanwhile,
    // and the write picks up whatever the state holds at that moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    with_state(app, [&](AppState& state) { settings_to_json(app, state); });
}

}  // namespace pelbo
