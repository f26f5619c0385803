// The floating calendar window "cal-postit" and its pointer gestures: the
// calendar chip dragged off the rail (a frame of the calendar's size follows
// the pointer in the "ghost" window and the calendar opens where it is
// dropped) and the resize of its right and bottom edges, with the size kept
// in the settings record (calWidth, calHeight). Also the broadcast through
// which the docked and the floating calendar reload each other's changes.
//
// Each gesture runs one thread polling every 16 ms. A start moves the
// gesture's generation on, so a second start replaces the running thread
// instead of adding one; window work the thread posts to the main thread
// drops itself once its generation is no longer current. Every gesture
// ends at the first poll that finds the left button up, so a release the
// page never reports cannot leave the window following the pointer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/app_state.h"
#include "core/shell.h"
#include "windows/openers.h"

namespace pelbo {

struct App;

// Logical pixels.
inline constexpr double kCalMinWidth = 300.0;
inline constexpr double kCalMaxWidth = 720.0;
inline constexpr double kCalMinHeight = 430.0;
inline constexpr double kCalMaxHeight = 900.0;
// Without a main window the calendar opens here.
inline constexpr LogicalPoint kCalFallbackPosition{300.0, 120.0};

// --- Pure geometry ----------------------------------------------------------------

// A size clamped to lo..hi; NaN gives lo.
double clamp_cal_size(double size, double lo, double hi);

// The size a resize reaches: start + the cursor's travel (whole physical
// pixels) / scale (1 when not above 0), clamped to lo..hi.
double resized_cal_size(double start, int32_t cursor_travel, double scale, double lo, double hi);

// The default place: 180 left of the centre line of the work area
// (physical) and a quarter of the way down, at the main window's scale.
LogicalPoint default_cal_position(const IntRect& work, double scale);

// The chip-drag frame in physical pixels at scale s: the calendar's size and
// the grab point (its top centre, 24 logical pixels down), all truncated.
struct ChipFrame {
    int32_t w = 0;
    int32_t h = 0;
    int32_t grab_x = 0;
    int32_t grab_y = 0;
    bool operator==(const ChipFrame&) const = default;
};
ChipFrame chip_frame(double cal_width, double cal_height, double scale);

// Where a drop at the cursor (physical) opens the calendar (logical).
LogicalPoint chip_drop_point(IntPoint cursor, const ChipFrame& frame, double scale);

// How the window is built: at (x, y) logical, width x height clamped to the
// resize range, in the given theme.
WindowSpec cal_window_spec(LogicalPoint position, double width, double height, bool light);

// --- Windows (main thread) ---------------------------------------------------------

// Brings an open calendar forward; otherwise builds it at (x, y) when both
// are given, else at the default place, with the remembered size.
void open_cal_postit(App& app, std::optional<double> x, std::optional<double> y);

// --- Gestures ------------------------------------------------------------------------

enum class CalGesture { Width, Height, Chip };

// The generation of the gesture now running or last ended.
uint64_t cal_gesture_generation(CalGesture gesture);

// One poll of a resize thread (without its sleep); false when the thread
// ends: the gesture is over, a newer one began, or the left button is up
// (the gesture then ends as its end command would end it).
bool cal_resize_poll(App& app, CalGesture gesture, uint64_t generation, uint64_t window_id, double scale,
                     IntPoint origin);

// Command bodies (main thread).
void cal_resize_start(App& app, CalGesture gesture);
void cal_resize_end(App& app, CalGesture gesture);
void cal_peel_start(App& app);

// How many calendar gesture threads are still running.
int cal_threads_running();

// cal_broadcast, calpostit_open, calpostit_focus, cal_peel_start and the four
// resize commands.
void register_calendar_commands();

}  // namespace pelbo
