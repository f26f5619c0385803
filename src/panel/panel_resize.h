// The open panel's native resize gestures. The page reports only the press on
// a grip and the release; in between a worker thread per gesture reads the
// pointer every 16 ms: the cross thread changes the width across the rail
// (300..720, the window itself never changes: it always has room for the
// widest panel), the span thread the length along the rail and the window's
// with it. Each window resize costs the page a full relayout, so the span
// gesture makes the window as long as it can get without moving at its first
// poll instead; the page draws the panel's length inside, the part beyond
// stays transparent (a compositor shows the desktop there, or the window's
// shape cuts it away), and the end re-docks the window to its own length.
// At the end the size is also remembered for the panel's view and the
// settings written.
//
// A thread also ends the gesture itself when it finds the left button up,
// doing what the end command does: a release outside every window never
// reaches the page, and the size must not follow the pointer after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.h"
#include "core/geometry.h"

namespace pelbo {

struct App;

inline constexpr double kMinPanelCross = 300.0;
// What the size reset returns to.
inline constexpr double kResetPanelWidth = 320.0;
inline constexpr double kResetContentSpan = 300.0;

// --- Pure rules ------------------------------------------------------------------

// Pointer deltas are divided by the start scale factor, or by 1 when that is
// not above 0 (NaN included).
double resize_divisor(double scale);

// How far the pointer moved away from the docked edge (physical): +dx on the
// left, +dy on top, -dy at the bottom, -dx on the right and for any other text.
double cross_delta(std::string_view side, IntPoint start, IntPoint cursor);

// Along the rail (physical): dy on a vertical rail, dx on a flat one.
double span_delta(bool vertical, IntPoint start, IntPoint cursor);

// The width a cross gesture starts from: the stored one held to 300..720 (NaN: 300).
double cross_start_width(double panel_width);
// The span a span gesture starts from: at least 300 (NaN: 300).
double span_start(double content_span);

// The width after a delta d (physical) at the divisor: 300..720.
double cross_width_for(double start_width, double d, double divisor);
// The span after a delta d: at least 300, no upper limit.
double span_for(double start_span, double d, double divisor);

// The window a span gesture holds while its panel fits: the window the span
// asks for, lengthened at the far end as far as the work area allows without
// moving its start (at most 0.98 of the work area's length along the rail,
// never shorter than asked). The page then draws the panel's length inside
// it and the window is resized once, at the end, instead of at every poll.
// A side other than the four keeps the asked window.
IntRect span_room(const IntRect& asked, std::string_view side, const IntRect& work);

// --- What a started thread follows ---------------------------------------------------

struct CrossGesture {
    double divisor = 1.0;
    std::string side;
};

struct SpanGesture {
    double scale = 1.0;  // the start scale factor, as the window placement takes it
    double divisor = 1.0;
    bool vertical = true;
    std::string side;
    IntPoint reference;  // main's outer top-left at the start
    IntRect work;
    double tab_scale = 1.0;
    uint64_t main_window_id = 0;
    // Whether the window may be longer than the panel (see span_room): only
    // where its transparent part shows what lies behind, or it would show black.
    bool room = false;
};

// The generation of the gesture now running or last ended.
uint64_t cross_resize_generation();
uint64_t span_resize_generation();

// One poll of each thread (without its sleep); false when the thread ends:
// the gesture ended or was started again, or the left button is up (then the
// end is posted to the main thread). `placed` holds the bounds the span
// thread last asked for, so that unchanged bounds are not asked for again.
bool cross_resize_poll(App& app, uint64_t generation, const CrossGesture& gesture);
bool span_resize_poll(App& app, uint64_t generation, const SpanGesture& gesture, std::optional<IntRect>& placed);

// Command bodies (main thread).
void panel_resize_start(App& app);
void panel_resize_end(App& app);
void panel_span_resize_start(App& app);
// Answers the final span (logical px).
double panel_span_resize_end(App& app);
void panel_size_reset(App& app);

// How many resize threads are still running.
int resize_threads_running();

// Registers panel_resize_start, panel_resize_end, panel_span_resize_start,
// panel_span_resize_end and panel_size_reset.
void register_panel_resize_commands();

}  // namespace pelbo
