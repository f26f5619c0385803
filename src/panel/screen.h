// The screen as the edge panel sees it: the cursor, the work area nearest a
// point and where a registered window sits, all in physical pixels; plus the
// unit conversions and rounding rules every geometry routine shares.
//
// Units: physical pixels are the platform's integer desktop coordinates;
// logical pixels are physical divided by the main window's display scale (the
// main page's CSS pixels). Everything stored or exchanged with the pages is
// logical; window moves, hit tests and cursor comparisons are physical.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/app_state.h"
#include "core/shell.h"

namespace pelbo {

// --- Rounding and conversion (pure) ----------------------------------------

// To the nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3).
inline double round_half_away(double v) { return std::round(v); }

// Rounded (halves away from zero) to int32, saturating at the range; NaN -> 0.
int32_t round_i32(double v);
// Truncated toward zero to int32, saturating at the range; NaN -> 0.
int32_t trunc_i32(double v);
// Rounded / truncated to uint32, saturating at 0 and the range; NaN -> 0.
uint32_t round_u32(double v);
uint32_t trunc_u32(double v);

// min and max that ignore a NaN operand (both NaN gives NaN), so a clamp
// max_f(v, 300) turns a NaN v into 300.
inline double min_f(double a, double b) { return std::fmin(a, b); }
inline double max_f(double a, double b) { return std::fmax(a, b); }

// Sums and differences of physical coordinates, saturating at the int32 range
// instead of overflowing.
int32_t add_i32(int32_t a, int32_t b);
int32_t sub_i32(int32_t a, int32_t b);

// (a + b) / 2 truncated toward zero, exact for every pair of coordinates.
int32_t midpoint_i32(int32_t a, int32_t b);

// A usable display scale: a non-finite or non-positive factor reads as 1.0.
double usable_scale(double scale);

// Physical -> logical: divide by the display scale.
inline double to_logical(double physical, double scale) { return physical / usable_scale(scale); }
// Logical -> physical: multiply by the display scale, then round or truncate.
inline int32_t to_physical_round(double logical, double scale) {
    return round_i32(logical * usable_scale(scale));
}
inline int32_t to_physical_trunc(double logical, double scale) {
    return trunc_i32(logical * usable_scale(scale));
}

// The rail is 34 x tabScale logical pixels thick; each user rounds it its own way.
inline constexpr double kRailThickness = 34.0;
// Layout pass: round(34 x tabScale), logical pixels.
inline double rail_thickness_logical(double tab_scale) { return round_half_away(kRailThickness * tab_scale); }
// Re-dock and rail drag: round(display scale x (tabScale x 34)), physical pixels.
inline int32_t rail_thickness_physical(double display_scale, double tab_scale) {
    return round_i32(display_scale * (tab_scale * kRailThickness));
}
// Hit test: trunc(scale_factor x (tabScale x 34)), physical pixels.
inline int32_t rail_thickness_hit(double scale_factor, double tab_scale) {
    return trunc_i32(scale_factor * (tab_scale * kRailThickness));
}
// Dock target, span resize and tab peel: unrounded display scale x tabScale x 34.
inline double rail_thickness_exact(double display_scale, double tab_scale) {
    return display_scale * tab_scale * kRailThickness;
}

// --- Rectangles -------------------------------------------------------------

// Work areas (the usable part of one monitor) and window frames are IntRects
// in physical pixels; a frame's right() and bottom() lie one past its last
// column and row.

// Answered when no monitor is known.
inline constexpr IntRect kFallbackWorkArea{0, 0, 1920, 1080};

// Squared distance from the point to the bounds (0 inside): per axis
// max(x - px, (px + 1) - (x + w), 0), summed as dx^2 + dy^2 (saturating).
uint64_t squared_distance(const IntRect& bounds, int32_t px, int32_t py);

// The work area of the monitor nearest the point: the first of the list keeps
// the lead, a later one replaces it only when strictly nearer. An empty list
// gives the fallback.
IntRect nearest_monitor_in(const std::vector<MonitorInfo>& monitors, int32_t px, int32_t py);

// --- Platform queries -------------------------------------------------------
// Through the process-wide application handle; before the first window
// registration (or without a shell) they answer their fallbacks. Any thread;
// off the main thread they wait for it, so never hold the state lock then.

// The global cursor; (0, 0) when it cannot be read.
IntPoint cursor_position();

// Whether the left mouse button is down; false when it cannot be read.
bool left_button_down();

// The work area of the monitor nearest the point; (0, 0, 1920, 1080) when no
// monitor is known.
IntRect nearest_monitor(int32_t px, int32_t py);

// The outer frame of the window registered under id; none when the id is not
// registered or the window cannot be asked.
std::optional<IntRect> window_outer_rect(uint64_t id);

}  // namespace pelbo
