// Click-through, auto-hide and staying on top. The main window is large and
// transparent, so clicks must reach the windows behind it everywhere except
// over the parts the page draws. A worker thread (the hover poll) looks at the
// cursor whenever the pointer moves or a button changes (XInput2 raw events;
// every 30 ms where they are missing) and switches "main" between catching
// the mouse and letting it pass through; with auto-hide on it also hides "main" while the
// cursor stays away, leaving the thin "hint" strip at the docked edge. A
// second worker (the always-on-top keeper) puts "main" on top again whenever
// it loses that state, unless the page paused it for a native popup.
//
// The poll runs all day, so an idle round stays off the main thread: the
// window rectangle comes from the shell's configure-event cache, the cursor
// and the button from the pointer connection of the polling thread; only a
// change of decision posts work to the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "panel/screen.h"

namespace pelbo {

struct App;

inline constexpr std::chrono::milliseconds kHoverPollInterval{30};
// Driven by pointer events, commands and window moves: with nothing pending,
// the wait has no end (a negative timeout), so nothing wakes at rest.
inline constexpr std::chrono::milliseconds kHoverIdleWait{-1};
// After pointer activity, a wake-up or a change, rounds stay 30 ms apart this
// long: the window's own configure events follow a change.
inline constexpr std::chrono::milliseconds kHoverSettle{1000};
// Rounds during a burst of motion events are at least this far apart.
inline constexpr std::chrono::milliseconds kHoverMinSpacing{5};
// Consecutive polls away after which auto-hide hides "main".
inline constexpr uint32_t kAutoHideMisses = 5;

// --- The hit test (pure) -------------------------------------------------------

// What the hit test needs besides the window and the cursor; sizes logical.
struct HitParams {
    std::string side = "right";
    bool panel_open = false;
    bool force = false;  // a toast or a tab drag: the whole window catches the mouse
    double scale = 1.0;
    double tab_scale = 1.0;
    double rail_extent = 300.0;
    double cross = 320.0;
    double content_span = 300.0;
    double panel_offset = 0.0;
};

// The physical extents both the hit test and the drawn region rest on.
struct HitExtents {
    int32_t rail = 0;    // rail thickness across the edge
    int32_t ext = 0;     // rail length from the window's start
    int32_t reach = 0;   // rail plus the panel's cross and its margin
    int32_t near = 0;    // the panel's start along the edge
    int32_t length = 0;  // the panel's span and its margin
};

HitExtents hit_extents(const HitParams& params);

// What the page draws in a window of w x h physical pixels, as rectangles
// from the window's top-left, cut to the window: the rail strip and, while
// `panel_shown`, the panel's place (which also holds the toast and the
// prompt). The same extents as the hit test, so what shows is what catches
// the mouse.
std::vector<IntRect> drawn_region(const HitParams& params, int32_t w, int32_t h, bool panel_shown);

// One decision: whether "main" lets clicks through, with what it rests on.
struct HitTest {
    bool ignore = true;
    IntRect rect;
    IntPoint cursor;
    int32_t rail = 0;  // rail thickness, physical pixels
    bool inside = false;
    bool over_rail = false;
};

// The decision for a window at `rect` and the cursor at `cursor`, physical
// pixels; every edge test is inclusive (x1, one past the last column, still
// counts as inside).
HitTest hit_test_at(const IntRect& rect, IntPoint cursor, const HitParams& params);

// The hit test on the window registered under id, its rectangle asked of the
// window; none (undecided) when the rectangle cannot be read. Main thread, or
// a worker that holds no state lock.
std::optional<HitTest> panel_hit_test(uint64_t id, const HitParams& params);

// The same on the rectangle last reported by the window system; never waits
// for the main thread.
std::optional<HitTest> panel_hit_test_known(uint64_t id, const HitParams& params);

// The hit-test parameters as the state holds them now (caller holds the lock).
HitParams hit_params_of(const AppState& state);

// "Some((ignore, (x0, y0, x1, y1), (cx, cy), rail, inside, overRail))", or "None".
std::string hit_test_debug(const std::optional<HitTest>& result);

// "None", "Some(true)" or "Some(false)".
std::string optional_bool_debug(std::optional<bool> value);

// The line logged when the poll changes its decision.
std::string poll_ignore_line(std::optional<bool> previous, const HitTest& result, bool panel_open,
                             std::string_view side);

// --- Auto-hide (pure) ------------------------------------------------------------

struct AutoHideStep {
    uint32_t miss_count = 0;  // the count to keep
    bool show = true;         // whether "main" should be shown
};

// One poll's step: present resets the count and shows; away counts and hides
// from the fifth consecutive miss on.
AutoHideStep auto_hide_step(bool present, uint32_t miss_count);

// Whether the cursor counts as present for auto-hide: over the rail's place
// (inside the window's rectangle), or anywhere while the panel is open.
bool auto_hide_present(const HitTest& result, bool panel_open);

// Where the hint strip goes (x, y, w, h, physical): a bar at the start of the
// docked edge, 4 logical pixels deep and 22 x tabScale long, with a margin of
// the same depth around it for its shadow.
IntRect hint_strip_rect(std::string_view side, double scale, double tab_scale, const IntRect& rect);

// --- The poll and the keeper ---------------------------------------------------------

// One round of the hover poll (without its sleep): copies the state, sends a
// changed drawn region of "main" to the shell, skips during gestures, a held
// button or the panel toggle guard, and otherwise applies a changed
// pass-through decision and the auto-hide step. `counts_step`: this round
// stands for a 30 ms step of the auto-hide count (rounds that pointer events
// bring in between do not count). Answers whether the next round is due in
// 30 ms (a gesture, the guard, a held button, or auto-hide counting down).
bool hover_poll_round(App& app, std::chrono::steady_clock::time_point now, bool counts_step = true);

// The hover logic until the process ends: a round at every burst of pointer
// activity and every 30 ms while a round asks for it; a round every 30 ms
// throughout where the shell has no pointer events.
[[noreturn]] void hover_poll_thread(App& app);

// One round of the keeper (without its wait); `seen` is the value it saw last.
void always_on_top_round(App& app, bool& seen);

// The keeper: a round at start and at every wake-up until the process ends.
[[noreturn]] void always_on_top_keeper(App& app);

// Wakes the keeper for one round; call after changing `top_paused`. "main"
// losing its always-on-top state wakes it too (the keeper watches the window).
void wake_always_on_top_keeper();

// Start the two threads, detached; a thread that cannot start ends the process.
void start_hover_poll_thread(App& app);
void start_always_on_top_keeper(App& app);

// --- Window tasks (main thread) -------------------------------------------------------

// "main" ignores (true) or receives (false) the mouse.
void set_main_click_through(App& app, bool ignore);

// show: "main" shown, "hint" hidden; otherwise "main" hidden and "hint" sized,
// placed and shown at the start of the docked edge of `rect`.
void place_hint_strip(App& app, bool show, std::string_view side, double scale, double tab_scale,
                      const IntRect& rect);

// "main" always on top again.
void reassert_main_on_top(App& app);

// Shows "main" and hides "hint"; with auto-hide on, notes that it is shown.
// Main thread; takes the state lock itself, so the caller must not hold it.
void show_main_window(App& app);

// Command bodies of top_pause and top_resume: the keeper pauses (and "main"
// leaves the top layer) or resumes (and "main" is on top again at once).
void top_pause(App& app);
void top_resume(App& app);

}  // namespace pelbo
