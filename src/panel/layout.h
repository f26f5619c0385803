// The docked layout of the main window: the window is as thick as the rail
// plus the widest panel (so a width change never resizes it) and as long as
// the longer of panel and rail, cut to 98 % of the work area. The pass
// computes that geometry, announces the panel's cross, span and offset to the
// pages, and moves and sizes "main" when it is 2 physical pixels or more off.
//
// The geometry itself is a pure function over plain records (plan_panel_layout);
// apply_panel_layout asks the window where it stands, plans, sends the three
// events and applies the plan through the shell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "core/shell.h"
#include "panel/screen.h"

namespace pelbo {

struct App;

// --- Pure geometry -----------------------------------------------------------

// The widest panel the window always leaves room for, logical pixels.
inline constexpr double kMaxPanelCross = 720.0;
// The shortest panel span, logical pixels.
inline constexpr double kMinPanelSpan = 300.0;
// On a horizontal rail the docked calendar needs at least this much cross.
inline constexpr double kCalendarMinCross = 480.0;

// "left" and "right" (exact) put the rail upright; every other text lies flat.
bool side_is_vertical(std::string_view side);

// The panel's size across the rail: panelWidth, or at least 480 while the
// calendar shows on a side that is not exactly "left" or "right".
double panel_cross_for(std::string_view side, double panel_width, bool calendar_open);

// What the pass reads of the state, logical pixels where sizes.
struct LayoutInput {
    std::string side = "right";
    double tab_scale = 1.0;
    double panel_width = 320.0;
    bool calendar_open = false;
    double content_span = 300.0;
    double panel_offset = 0.0;
    double rail_extent = 300.0;
    uint64_t main_window_id = 0;
};

LayoutInput layout_input_of(const AppState& state);

// How the plan reaches the window.
enum class LayoutApply {
    None,      // within 2 physical pixels in position and size
    Bounds,    // one physical move-and-resize through the registry id
    Separate,  // size and/or position calls on the handle (see resize / move)
};

struct LayoutPlan {
    // Announced to the pages, logical pixels.
    double cross = 0.0;   // "ui:panelCross"
    double span = 0.0;    // "ui:panelSpan" (clamped to the work area)
    double offset = 0.0;  // "ui:panelTop" (clamped to the room left by the span)
    // Window geometry, logical pixels.
    double rail = 0.0;
    double window_cross = 0.0;
    double window_span = 0.0;
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    // Physical targets (x, y, w, h).
    IntRect target;
    bool move = false;    // position off by 2 physical pixels or more
    bool resize = false;  // size off by 2 physical pixels or more
    LayoutApply apply = LayoutApply::None;
};

// The layout for a window standing at `current` (outer x, y, w, h, physical)
// on `work` (physical) at display scale `scale`; `reference` is where the
// window's start along the edge should be (physical), none meaning its
// current position.
LayoutPlan plan_panel_layout(const LayoutInput& in, const WorkArea& work, double scale, const IntRect& current,
                             std::optional<IntPoint> reference = std::nullopt);

// Stored sizes the docked window could not show on this work area (physical,
// at display scale `scale`) load as their defaults: a rail scale or panel
// width that makes the window thicker than the work area, a span longer than
// the work area along the edge (a whole entry of viewSpans goes), an editor
// font larger than the widest panel, a floating calendar larger than the
// work area. Answers the names of the fields it reset, in that order.
std::vector<std::string> fit_settings_to_work_area(Settings& settings, const WorkArea& work, double scale);

// The part of the window rectangle the rail covers, b physical pixels thick
// (at least 1), on the docked edge.
WindowRect rail_strip_rect(WindowRect r, std::string_view side, int32_t b);

// --- Applying it -------------------------------------------------------------
// Main thread, with the state lock held (the window queries run inline there).

// The layout pass: queries "main" (scale, outer position and size), plans,
// sends "ui:panelCross", "ui:panelSpan" and "ui:panelTop" in that order, then
// moves and sizes the window as the plan says. Failures are dropped.
void apply_panel_layout(App& app, const WindowHandle& main, AppState& state, const WorkArea& work,
                        std::optional<IntPoint> reference = std::nullopt);

// Re-docks "main" where it stands: the work area is the one nearest the
// middle of its rail strip. `placed_at` is where the window was just moved
// to, for when the window system may not have applied the move yet; the
// pass then docks from there instead of from where the window reads now.
void redock_main_window(App& app, const WindowHandle& main, AppState& state,
                        std::optional<IntPoint> placed_at = std::nullopt);

// Shared window routines (any thread, no lock of their own; physical pixels).
// An id that is not registered does nothing; platform errors are dropped.
void set_window_bounds(uint64_t id, int32_t x, int32_t y, int32_t w, int32_t h);
void move_window_to(uint64_t id, int32_t x, int32_t y);

// Whether the shell would carry an event of this name: letters, digits and
// "-", "/", ":", "_" only, and not empty.
bool valid_event_name(std::string_view name);

// Broadcasts one number (non-finite: null) as the event's payload. A name the
// shell refuses sends nothing and answers false.
bool emit_number(Shell& shell, std::string_view name, double value);

}  // namespace pelbo
