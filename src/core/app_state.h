// The one shared record of the running program: the persisted settings and the
// run-time flags and sizes that commands, worker threads and the set-up hook share.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelbo {

using json = nlohmann::json;

// What survives a restart, stored as "settings.json".
struct Settings {
    std::string side = "right";
    double tabScale = 1.0;
    double panelWidth = 320.0;
    std::unordered_map<std::string, double> viewWidths;
    double contentSpan = 300.0;
    std::unordered_map<std::string, double> viewSpans;
    double editorSize = 14.0;
    std::optional<std::string> editorFont;
    std::optional<std::string> tabFont;
    double opacity = 1.0;
    double tabOpacity = 1.0;
    std::string lastSeenVersion;
    bool themeLight = false;
    bool anim = true;
    bool autoHide = false;
    std::optional<std::string> lockHash;
    std::string hotkey = "alt+space";
    double calWidth = 360.0;
    double calHeight = 540.0;
    std::optional<std::pair<double, double>> position;  // physical pixels (keys x, y)
};

struct IntPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const IntPoint&) const = default;
};

struct IntRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    bool operator==(const IntRect&) const = default;
};

// Where a pointer resize began: the cursor (physical) and the size then.
struct ResizeStart {
    IntPoint cursor;
    double size = 0.0;
};

struct AppState {
    Settings settings;

    std::string current_view = "memo";
    bool panel_open = false;
    std::optional<std::chrono::steady_clock::time_point> panel_toggle_guard;
    bool calendar_open = false;
    double rail_extent = 300.0;
    double panel_offset = 0.0;
    bool toast_open = false;
    bool tab_dragging = false;
    bool top_paused = false;
    std::optional<bool> click_through;
    // What the page draws in "main" as last sent to the shell (physical, from
    // the window's top-left); the hover poll sends it again when it changes.
    std::optional<std::vector<IntRect>> drawn_region;
    bool drawn_panel = false;  // that region held the panel's place
    uint32_t auto_hide_miss_count = 0;
    std::optional<bool> auto_hide_shown;
    uint64_t main_window_id = 0;
    double scale_factor = 1.0;
    bool window_dragging = false;
    IntPoint drag_grab_offset;
    std::optional<IntRect> dock_preview_rect;
    bool panel_resizing = false;
    std::optional<ResizeStart> panel_resize;
    bool span_resizing = false;
    std::optional<ResizeStart> span_resize;
    bool cal_resizing = false;
    std::optional<ResizeStart> cal_resize;
    bool cal_span_resizing = false;
    std::optional<ResizeStart> cal_span_resize;
    std::optional<json> peel_data;
    std::unordered_map<std::string, json> postit_memos;
    std::optional<std::vector<std::string>> font_list_cache;
};

// Applies a parsed "settings.json" to the record by the load rules; a value
// that is not an object changes nothing. A stored value that would make the
// program unusable counts as missing (the field keeps its default): a side
// that is not one of the four edge names, a size or scale that is zero,
// negative or not finite, an opacity below kMinUsableOpacity. Values a
// person could have chosen are taken without a clamp. Sizes too large for
// the monitor are a separate check (fit_settings_to_work_area).
void apply_settings_json(Settings& settings, const json& value);

// Below this an opacity leaves the panel or the rail all but invisible.
inline constexpr double kMinUsableOpacity = 0.1;

// "right", "left", "top" or "bottom", exactly.
bool is_dock_side(std::string_view side);

// A size, scale or span that something can be drawn with: finite and above 0.
bool usable_size(double value);

// An opacity at which the panel or the rail can still be seen.
bool usable_opacity(double value);

// The settings record as the JSON object that "settings.json" holds.
json settings_json_value(const Settings& settings);

// A 64-bit float as it goes into JSON: non-finite values become null.
json float_json(double value);

}  // namespace pelbo
