// The panel's geometry commands: the main page says which view it opens,
// what is open (panel, calendar, toast, tab drag), how long the rail is and
// where the panel starts; the native side keeps that in the state, remembers
// sizes per view, re-docks "main" when the geometry changes and answers the
// page's two size queries.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/app_state.h"

namespace pelbo {

struct App;
using json = nlohmann::json;

// A view never resized opens at this size, logical pixels.
inline constexpr double kDefaultViewWidth = 320.0;
inline constexpr double kDefaultViewSpan = 460.0;
// Remembered widths are held to 300..720.
inline constexpr double kMinViewWidth = 300.0;
// The hover poll makes no decision for this long after every panel report.
inline constexpr std::chrono::milliseconds kPanelToggleGuard{550};

// A remembered width clamped to 300..720 (NaN: 300); none remembered: 320.
double view_width_for(const std::unordered_map<std::string, double>& widths, const std::string& view);
// A remembered span raised to at least 300 (NaN: 300); none remembered: 460.
double view_span_for(const std::unordered_map<std::string, double>& spans, const std::string& view);

// [cross, span] as the page receives it (non-finite numbers as null).
json panel_size_answer(double cross, double span);

// Whether the guard set by the last panel report still holds at `now`.
bool panel_toggle_guard_active(const AppState& state, std::chrono::steady_clock::time_point now);

// set_panel_open's body with the monotonic clock given: stores the state and
// the guard `now` + 550 ms.
void report_panel_open(App& app, bool open, std::chrono::steady_clock::time_point now);

// Registers set_view, panel_cross, set_panel_span, set_content_span,
// set_panel_offset, set_rail_extent, set_panel_open, set_calendar_open,
// current_side, set_ignore_mouse, set_toast_open and set_tab_dragging.
// Calling it again changes nothing.
void register_panel_commands();

}  // namespace pelbo
