/*
 * Decides, from the cursor and the docked side, whether "main" catches the mouse, and keeps its
 * drawn region, auto-hide and always-on-top state in step. hit_extents turns the logical HitParams
 * into physical extents, and both drawn_region and hit_test_at are built on them so that what is
 * drawn matches what catches the mouse. hover_poll_round takes one snapshot of AppState under the
 * lock and works only on that snapshot. It writes its new decisions back into the state and posts
 * the shell calls to the main thread. hover_poll_thread paces the rounds with pointer waits. The
 * keeper thread sleeps on a condition variable and reasserts always-on-top when it is woken.
 */
#include "panel/hover.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/app.h"
#include "core/debug_log.h"
#include "core/fault.h"
#include "core/registry.h"
#include "core/shell.h"
#include "core/window_kinds.h"
#include "panel/layout.h"
#include "windows/auxiliary.h"

namespace pelbo {
namespace {

// Used by the debug strings below for rectangle edges, cursor coordinates and the rail thickness;
// widening to int64_t gives std::to_string a single overload to pick.
std::string number_text(int64_t v) { return std::to_string(v); }

}  // namespace

// --- Hit test ----------------------------------------------------------------------

HitExtents hit_extents(const HitParams& p) {
    // Every extent is a logical size times the scale, so hit_extents is the one place where
    // hit_test_at and drawn_region get their pixels. Example: scale 1.5 and rail_extent 300 give
    // ext 450; cross 320 gives reach = rail + trunc_i32(1.5 * 328) = rail + 492.
    const double s = p.scale;
    HitExtents e;
    e.rail = rail_thickness_hit(s, p.tab_scale);
    e.ext = trunc_i32(s * p.rail_extent);
    // The panel as the page last reported it, with an 8-pixel margin, not the
    // span and offset the layout pass clamps.
    e.reach = add_i32(e.rail, trunc_i32(s * (p.cross + 8.0)));
    e.near = trunc_i32(s * p.panel_offset);
    // content_span gets the same 8-pixel margin as the cross, so the panel band is slightly longer
    // than the span the page reported.
    e.length = trunc_i32(s * (p.content_span + 8.0));
    return e;
}

// Yields at most two rectangles: the rail strip, and the panel band only while panel_shown; either
// is dropped when clipping leaves it empty.
std::vector<IntRect> drawn_region(const HitParams& p, int32_t w, int32_t h, bool panel_shown) {
    const HitExtents e = hit_extents(p);
    // (along start, along length, across thickness) on the docked edge.
    auto on_edge = [&](int32_t start, int32_t length, int32_t thickness) {
        // Any side other than left, top or bottom falls to the last return and is placed like
        // right; for bottom and right the thickness is measured back from h or w.
        if (p.side == "left") return IntRect{0, start, thickness, length};
        if (p.side == "top") return IntRect{start, 0, length, thickness};
        if (p.side == "bottom") return IntRect{start, sub_i32(h, thickness), length, thickness};
        return IntRect{sub_i32(w, thickness), start, thickness, length};
    };
    std::vector<IntRect> out;
    auto add_cut = [&](IntRect r) {
        // Clips to [0,w) x [0,h) and drops rectangles that end up empty, so a rail longer than the
        // window or a negative start never sends an out-of-range or zero-sized rectangle. Example:
        // w 400 and a rectangle at x 380 with width 60 become x 380 with width 20.
        const int32_t x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
        const int32_t x1 = std::min(add_i32(r.x, r.w), w), y1 = std::min(add_i32(r.y, r.h), h);
        if (x1 > x0 && y1 > y0) out.push_back(IntRect{x0, y0, x1 - x0, y1 - y0});
    };
    add_cut(on_edge(0, e.ext, e.rail));
    // The panel band starts near pixels along the edge and reaches rail plus cross plus margin
    // from the edge, so it also covers the rail's thickness over that stretch.
    if (panel_shown) add_cut(on_edge(e.near, e.length, e.reach));
    return out;
}

HitTest hit_test_at(const IntRect& r, IntPoint c, const HitParams& p) {
    HitTest out;
    out.rect = r;
    out.cursor = c;
    out.inside = r.x <= c.x && c.x <= r.right() && r.y <= c.y && c.y <= r.bottom();

    const HitExtents e = hit_extents(p);
    const int32_t rail = e.rail;
    const int32_t ext = e.ext;
    out.rail = rail;

    // The rail runs from the window's start along the docked edge.
    if (p.side == "left") {
        // Only the upper bounds are tested here; the lower bounds come from out.inside, which the
        // decision below requires before over_rail is consulted.
        out.over_rail = c.x <= add_i32(r.x, rail) && c.y <= add_i32(r.y, ext);
    } else if (p.side == "top") {
        out.over_rail = c.y <= add_i32(r.y, rail) && c.x <= add_i32(r.x, ext);
    } else if (p.side == "bottom") {
        out.over_rail = c.y >= sub_i32(r.bottom(), rail) && c.x <= add_i32(r.x, ext);
    } else {
        out.over_rail = c.x >= sub_i32(r.right(), rail) && c.y <= add_i32(r.y, ext);
    }

    const int32_t reach = e.reach;
    const int32_t near = e.near;
    const int32_t length = e.length;
    bool in_panel = false;
    // Same side dispatch as the rail. Along the edge the band is inclusive from near to near plus
    // length. Example: side left, r.y 100, near 50 and length 308 admit rows 150 through 458.
    if (p.side == "left") {
        const int32_t from = add_i32(r.y, near);
        in_panel = from <= c.y && c.y <= add_i32(from, length) && c.x <= add_i32(r.x, reach);
    } else if (p.side == "top") {
        const int32_t from = add_i32(r.x, near);
        in_panel = from <= c.x && c.x <= add_i32(from, length) && c.y <= add_i32(r.y, reach);
    } else if (p.side == "bottom") {
        const int32_t from = add_i32(r.x, near);
        in_panel = from <= c.x && c.x <= add_i32(from, length) && c.y >= sub_i32(r.bottom(), reach);
    } else {
        const int32_t from = add_i32(r.y, near);
        in_panel = from <= c.y && c.y <= add_i32(from, length) && c.x >= sub_i32(r.right(), reach);
    }

    // The cases run in priority order. A cursor outside the window always lets clicks through.
    // Inside, force catches everywhere, then an open panel catches over its band, and otherwise
    // only the rail catches. in_panel is ignored while the panel is closed.
    if (!out.inside) out.ignore = true;
    else if (p.force) out.ignore = false;
    else if (p.panel_open && in_panel) out.ignore = false;
    else out.ignore = !out.over_rail;
    return out;
}

// Unlike panel_hit_test_known, this asks window_outer_rect for the rectangle instead of using the
// shell's cached one; both read the cursor with cursor_position.
std::optional<HitTest> panel_hit_test(uint64_t id, const HitParams& params) {
    auto rect = window_outer_rect(id);
    if (!rect) return std::nullopt;
    return hit_test_at(*rect, cursor_position(), params);
}

std::optional<HitTest> panel_hit_test_known(uint64_t id, const HitParams& params) {
    App* app = application_handle();
    // Any missing piece (no app, no shell, no registry entry, no cached rectangle) leaves the
    // decision undecided; hover_poll_round then ends the round early.
    if (app == nullptr || app->shell == nullptr) return std::nullopt;
    auto handle = registry_window(id);
    if (!handle) return std::nullopt;
    auto outer = app->shell->known_outer_rect(*handle);
    if (!outer) return std::nullopt;
    return hit_test_at(*outer, cursor_position(), params);
}

HitParams hit_params_of(const AppState& state) {
    HitParams p;
    p.side = state.settings.side;
    p.panel_open = state.panel_open;
    p.force = state.toast_open || state.tab_dragging;
    p.scale = state.scale_factor;
    p.tab_scale = state.settings.tabScale;
    p.rail_extent = state.rail_extent;
    // The cross is widened for the calendar the same way the layout pass does it, so the hit band
    // matches the panel's drawn width.
    p.cross = panel_cross_for(state.settings.side, state.settings.panelWidth, state.calendar_open);
    p.content_span = state.settings.contentSpan;
    p.panel_offset = state.panel_offset;
    return p;
}

std::string optional_bool_debug(std::optional<bool> value) {
    if (!value) return "None";
    return *value ? "Some(true)" : "Some(false)";
}

std::string hit_test_debug(const std::optional<HitTest>& result) {
    if (!result) return "None";
    const HitTest& r = *result;
    std::string out = "Some((";
    out += log_bool(r.ignore);
    out += ", (" + number_text(r.rect.x) + ", " + number_text(r.rect.y) + ", " + number_text(r.rect.right()) + ", " +
           number_text(r.rect.bottom()) + ")";
    out += ", (" + number_text(r.cursor.x) + ", " + number_text(r.cursor.y) + ")";
    out += ", " + number_text(r.rail);
    out += ", ";
    out += log_bool(r.inside);
    out += ", ";
    out += log_bool(r.over_rail);
    out += "))";
    return out;
}

std::string poll_ignore_line(std::optional<bool> previous, const HitTest& result, bool panel_open,
                             std::string_view side) {
    std::string line = "poll ignore " + optional_bool_debug(previous) + " -> " + log_bool(result.ignore);
    line += " (panel_open=";
    line += log_bool(panel_open);
    line += " side=";
    line += side;
    line += ") verbose=" + hit_test_debug(result);
    return line;
}

// --- Auto-hide ---------------------------------------------------------------------

AutoHideStep auto_hide_step(bool present, uint32_t miss_count) {
    // Presence resets the count to zero and shows. When away, the count rises by one but stops at
    // UINT32_MAX, so it never wraps to zero and shows again. Example: counts 0 through 3 become 1
    // through 4 and still show; count 4 becomes 5, which equals kAutoHideMisses, and hides.
    if (present) return AutoHideStep{0, true};
    const uint32_t count = miss_count == std::numeric_limits<uint32_t>::max() ? miss_count : miss_count + 1;
    return AutoHideStep{count, count < kAutoHideMisses};
}

bool auto_hide_present(const HitTest& result, bool panel_open) {
    // inside is required because over_rail checks only upper bounds and can be true for a cursor
    // beyond the window's start.
    return (result.inside && result.over_rail) || panel_open;
}

IntRect hint_strip_rect(std::string_view side, double scale, double tab_scale, const IntRect& r) {
    // t is the depth unit and bar is the length along the edge, capped by the window's own length
    // on that axis. The rectangle starts t before the bar and grows by 2t along the edge, leaving
    // a t margin on both ends. Example: scale 1, tabScale 1, side left gives t 4 and bar 22, so
    // the strip starts at (x-4, y-4) and is 12 wide and 30 tall.
    const int32_t t = round_i32(4.0 * scale);
    const int32_t bar = round_i32(scale * (tab_scale * 22.0));
    const int32_t two_t = add_i32(t, t);
    const int32_t deep = add_i32(two_t, t);
    const int32_t along_y = add_i32(std::min(sub_i32(r.bottom(), r.y), bar), two_t);
    const int32_t along_x = add_i32(std::min(sub_i32(r.right(), r.x), bar), two_t);
    IntRect out;
    if (side == "left") {
        out = IntRect{sub_i32(r.x, t), sub_i32(r.y, t), deep, along_y};
    } else if (side == "top") {
        out = IntRect{sub_i32(r.x, t), sub_i32(r.y, t), along_x, deep};
    } else if (side == "bottom") {
        // For bottom and right the strip starts 2t inside the far edge, so its depth of 3t runs t
        // past that edge.
        out = IntRect{sub_i32(r.x, t), sub_i32(r.bottom(), two_t), along_x, deep};
    } else {
        out = IntRect{sub_i32(r.right(), two_t), sub_i32(r.y, t), deep, along_y};
    }
    // Keeps both sizes at least 1, so place_hint_strip never hands set_size a zero or negative
    // size.
    out.w = std::max(out.w, 1);
    out.h = std::max(out.h, 1);
    return out;
}

// --- The poll ------------------------------------------------------------------------

namespace {

// Sends the drawn region of "main" when it differs from the one sent last.
void send_drawn_region(App& app, uint64_t id, const HitParams& params, bool panel_shown,
                       const std::optional<std::vector<IntRect>>& sent) {
    // Uses the cached rectangle, so this never waits for the main thread; only its width and
    // height matter, because the region is window-relative.
    auto handle = registry_window(id);
    if (!handle) return;
    auto outer = app.shell->known_outer_rect(*handle);
    if (!outer) return;
    std::vector<IntRect> region = drawn_region(params, outer->w, outer->h, panel_shown);
    // sent is nullopt before the first send, so the first round always sends. The state is updated
    // before posting, so the next round compares against this region rather than posting it again.
    if (sent == region) return;
    with_state(app, [&](AppState& s) {
        s.drawn_region = region;
        s.drawn_panel = panel_shown;
    });
    // The handle and region are captured by value because the task runs later on the main thread;
    // app is captured by reference, so App must outlive the posted task.
    app.shell->post_to_main([&app, handle = *handle, region = std::move(region)] {
        app.shell->set_drawn_region(handle, region);
    });
}

}  // namespace

bool hover_poll_round(App& app, std::chrono::steady_clock::time_point now, bool counts_step) {
    struct Copy {
        uint64_t id = 0;
        HitParams params;
        bool busy = false;  // a rail drag or a panel resize runs
        bool guarded = false;
        bool auto_hide = false;
        std::optional<bool> click_through;
        uint32_t miss_count = 0;
        std::optional<bool> shown;
        std::optional<std::vector<IntRect>> drawn;
        bool drawn_panel = false;
    };
    // The state is read once under a single lock, so the rest of the round holds no lock across
    // shell calls, the hit test or the button query.
    const Copy copy = with_state(app, [&](AppState& s) {
        Copy c;
        c.id = s.main_window_id;
        c.params = hit_params_of(s);
        c.busy = s.window_dragging || s.panel_resizing || s.span_resizing;
        // The guard is a deadline, and it holds only while it lies after this round's now.
        c.guarded = s.panel_toggle_guard && *s.panel_toggle_guard > now;
        c.auto_hide = s.settings.autoHide;
        c.click_through = s.click_through;
        c.miss_count = s.auto_hide_miss_count;
        c.shown = s.auto_hide_shown;
        c.drawn = s.drawn_region;
        c.drawn_panel = s.drawn_panel;
        return c;
    });

    // Id 0 means no main window is registered yet; answering true keeps the rounds 30 ms apart
    // until one appears.
    if (copy.id == 0) return true;
    // Drawing goes on through gestures and the toggle guard; the guard after
    // a close keeps the panel's place while it folds.
    const bool panel_shown = copy.params.panel_open || (copy.guarded && copy.drawn_panel);
    send_drawn_region(app, copy.id, copy.params, panel_shown, copy.drawn);
    // The drawn region above was still sent; only the pass-through and auto-hide decisions freeze
    // during a gesture or the guard, and true keeps the rounds 30 ms apart.
    if (copy.busy || copy.guarded) return true;

    const std::optional<HitTest> result = panel_hit_test_known(copy.id, copy.params);
    if (!result) return true;

    // click_through is nullopt before any decision, so the first round with a hit test always
    // counts as a change.
    const bool decision_changes = copy.click_through != result->ignore;
    // By default the step keeps the current count and shown state, so with auto-hide off, or on an
    // away round that is not a step, nothing changes.
    AutoHideStep step{copy.miss_count, copy.shown.value_or(true)};
    const bool present = auto_hide_present(*result, copy.params.panel_open);
    // A present round always steps, so the count resets at once. An away round advances only when
    // counts_step is set, so extra rounds from pointer bursts do not hasten the hide.
    if (copy.auto_hide && (present || counts_step)) step = auto_hide_step(present, copy.miss_count);
    // Still shown with the pointer away: the count goes on in 30 ms steps.
    const bool counting = copy.auto_hide && !present && step.show;
    const bool count_changes = copy.auto_hide && step.miss_count != copy.miss_count;
    // copy.shown starts as nullopt, and comparing it with a bool makes the first stepped round a
    // change even when step.show is true.
    const bool shown_changes = copy.auto_hide && copy.shown != step.show;
    // A round that would change nothing needs no button query: the usual idle
    // round costs one pointer query.
    if (!decision_changes && !count_changes && !shown_changes) return counting;
    // A held button (a text selection dragged out of the panel, a gesture the
    // page runs) keeps whatever the window does now.
    if (left_button_down()) return true;

    if (decision_changes) {
        debug_log(app, poll_ignore_line(copy.click_through, *result, copy.params.panel_open, copy.params.side));
        // The decision is stored here before the shell call is posted, so the next round sees the
        // new value and does not post again.
        with_state(app, [&](AppState& s) { s.click_through = result->ignore; });
        const bool ignore = result->ignore;
        app.shell->post_to_main([&app, ignore] { set_main_click_through(app, ignore); });
    }
    // The count is written only when it moved, so an idle present round with a zero count writes
    // nothing.
    if (count_changes) with_state(app, [&](AppState& s) { s.auto_hide_miss_count = step.miss_count; });
    if (shown_changes) {
        with_state(app, [&](AppState& s) { s.auto_hide_shown = step.show; });
        // The rectangle of the hidden window still tells where the rail was.
        const IntRect rect = result->rect;
        const bool show = step.show;
        const std::string side = copy.params.side;
        const double scale = copy.params.scale;
        const double tab_scale = copy.params.tab_scale;
        // Every value is copied into the closure because copy and result end with this round; show
        // false hides "main" and shows "hint", and show true does the reverse.
        app.shell->post_to_main([&app, show, side, scale, tab_scale, rect] {
            place_hint_strip(app, show, side, scale, tab_scale, rect);
        });
    }
    // counting stays true until the count reaches kAutoHideMisses and step.show turns false, which
    // lets the thread fall back to waiting with no end.
    return counting;
}

void hover_poll_thread(App& app) {
    using Clock = std::chrono::steady_clock;
    Shell& shell = *app.shell;
    // Without pointer events this loop never exits, and each round counts as a step because
    // counts_step keeps its default of true.
    if (!shell.watch_pointer_activity()) {
        debug_log(app, "hover: no pointer events (XInput2), polling every 30 ms");
        for (;;) {
            std::this_thread::sleep_for(kHoverPollInterval);
            hover_poll_round(app, Clock::now());
        }
    }
    Clock::time_point last_step = Clock::now();
    Clock::time_point last_round = last_step;
    // Starting inside the settle window makes the first second after start run its rounds 30 ms
    // apart.
    Clock::time_point settle_until = last_step + kHoverSettle;
    bool due = true;
    for (;;) {
        const Clock::time_point before = Clock::now();
        // Waits 30 ms when the last round asked for it or the settle window is still open;
        // otherwise it waits for kHoverIdleWait, which has no end.
        const bool soon = due || before < settle_until;
        const PointerWait woke = shell.wait_pointer_activity(soon ? kHoverPollInterval : kHoverIdleWait);
        Clock::time_point now = Clock::now();
        // Any result other than Timeout reopens the settle window, so the configure events that
        // follow a change are caught by 30 ms rounds.
        if (woke != PointerWait::Timeout) settle_until = now + kHoverSettle;
        // Limits the rate during motion bursts. Example: a wake 2 ms after the last round sleeps 3
        // ms more before running.
        if (now - last_round < kHoverMinSpacing) {
            std::this_thread::sleep_for(kHoverMinSpacing - (now - last_round));
            now = Clock::now();
        }
        // Only a round at least 30 ms after the last counted step advances the auto-hide count, so
        // the count follows time rather than the number of pointer events.
        const bool counts_step = now - last_step >= kHoverPollInterval;
        if (counts_step) last_step = now;
        last_round = now;
        due = hover_poll_round(app, now, counts_step);
    }
}

void always_on_top_round(App& app, bool& seen) {
    // seen only serves to log each change of top_paused once; the decision itself uses paused as
    // it is read now.
    const bool paused = with_state(app, [](AppState& s) { return s.top_paused; });
    if (paused != seen) {
        debug_log(app, std::string("always-on-top thread sees top_paused=") + log_bool(paused));
        seen = paused;
    }
    // While paused nothing is posted, so "main" stays out of the top layer that top_pause took it
    // from.
    if (!paused) app.shell->post_to_main([&app] { reassert_main_on_top(app); });
}

namespace {

// A wake-up the keeper has not taken yet; the first round needs none.
struct KeeperWake {
    std::mutex mutex;
    std::condition_variable changed;
    // Starts true so that the keeper's first wait returns at once and runs the initial round.
    bool pending = true;
};

KeeperWake& keeper_wake() {
    // A function-local static, built on first use (thread-safe since C++11) and shared by the
    // keeper and every waker.
    static KeeperWake wake;
    return wake;
}

}  // namespace

void wake_always_on_top_keeper() {
    KeeperWake& wake = keeper_wake();
    {
        std::lock_guard<std::mutex> lock(wake.mutex);
        // Setting the flag under the mutex means a wake that lands between the keeper's predicate
        // check and its sleep is not lost; several wakes before the keeper runs merge into one
        // round.
        wake.pending = true;
    }
    wake.changed.notify_one();
}

// Asleep until there is something to do: "main" lost its always-on-top state
// (the window manager, a pager or the user took it) or the pause changed.
// Asking again while the state holds changes nothing: a window manager keeps
// the stacking within the top layer as it is.
void always_on_top_keeper(App& app) {
    bool seen = false;
    KeeperWake& wake = keeper_wake();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(wake.mutex);
            // The predicate absorbs spurious wake-ups. pending is cleared while the lock is still
            // held, so any wake that arrives during the round schedules another round.
            wake.changed.wait(lock, [&wake] { return wake.pending; });
            wake.pending = false;
        }
        // The round runs without the wake mutex, so wake_always_on_top_keeper never waits on the
        // state lock or on a posted task.
        always_on_top_round(app, seen);
    }
}

void start_hover_poll_thread(App& app) {
    start_detached_thread("hover_poll_thread", [&app] { hover_poll_thread(app); });
}

void start_always_on_top_keeper(App& app) {
    // The KeepAboveLost watch is set up only if "main" exists at this point; otherwise only
    // explicit wakes reach the keeper.
    if (auto main = app.shell->find_window(window_label(WindowKind::Main))) {
        app.shell->watch_window(*main, [](const WindowEvent& event) {
            if (event.kind == WindowEvent::Kind::KeepAboveLost) wake_always_on_top_keeper();
        });
    }
    start_detached_thread("always_on_top_keeper", [&app] { always_on_top_keeper(app); });
}

// --- Window tasks ----------------------------------------------------------------------

void set_main_click_through(App& app, bool ignore) {
    // Does nothing when "main" cannot be found.
    if (auto main = app.shell->find_window(window_label(WindowKind::Main))) app.shell->set_ignore_cursor_events(*main, ignore);
}

namespace {

// Shows "main" where it stood before it was hidden: a window manager places a
// window that is mapped again anew unless it is told where it goes. A window
// that is shown already keeps any move still on its way.
void show_main_in_place(Shell& shell, const WindowHandle& main) {
    // Only a window known to be hidden is moved first; an unknown visibility (nullopt) goes
    // straight to show_window.
    if (shell.is_visible(main) == std::optional<bool>(false)) {
        if (auto known = shell.known_outer_rect(main)) shell.set_position(main, IntPoint{known->x, known->y});
    }
    shell.show_window(main);
}

}  // namespace

void place_hint_strip(App& app, bool show, std::string_view side, double scale, double tab_scale,
                      const IntRect& rect) {
    Shell& shell = *app.shell;
    auto main = shell.find_window(window_label(WindowKind::Main));
    auto hint = shell.find_window(window_label(WindowKind::Hint));
    if (show) {
        if (main) show_main_in_place(shell, *main);
        if (hint) shell.hide_window(*hint);
        return;
    }
    if (main) shell.hide_window(*main);
    // "hint" is created on demand the first time "main" hides, then looked up again.
    if (!hint) {
        ensure_hint_window(app);
        hint = shell.find_window(window_label(WindowKind::Hint));
    }
    if (!hint) return;
    const IntRect place = hint_strip_rect(side, scale, tab_scale, rect);
    // Both the size and the place are physical pixels from hint_strip_rect, derived from main's
    // last rectangle.
    shell.set_size(*hint, place.w, place.h);
    shell.set_position(*hint, IntPoint{place.x, place.y});
    shell.show_window(*hint);
}

void reassert_main_on_top(App& app) {
    if (auto main = app.shell->find_window(window_label(WindowKind::Main))) app.shell->set_always_on_top(*main, true);
}

void show_main_window(App& app) {
    Shell& shell = *app.shell;
    if (auto main = shell.find_window(window_label(WindowKind::Main))) show_main_in_place(shell, *main);
    if (auto hint = shell.find_window(window_label(WindowKind::Hint))) shell.hide_window(*hint);
    with_state(app, [](AppState& s) {
        // With auto-hide off, the poll never compares auto_hide_shown, so the value is left as it
        // is.
        if (s.settings.autoHide) s.auto_hide_shown = true;
    });
    // The hover logic sleeps while the pointer rests: its next round starts
    // from the state as it is now.
    shell.wake_pointer_wait();
}

void top_pause(App& app) {
    debug_log(app, "top_pause");
    // The flag is set and the keeper woken before "main" drops always-on-top. The KeepAboveLost
    // event this causes then finds top_paused true, and the keeper does not put "main" back.
    with_state(app, [](AppState& s) { s.top_paused = true; });
    wake_always_on_top_keeper();
    if (auto main = app.shell->find_window(window_label(WindowKind::Main))) app.shell->set_always_on_top(*main, false);
}

void top_resume(App& app) {
    debug_log(app, "top_resume");
    with_state(app, [](AppState& s) { s.top_paused = false; });
    // The call sets always-on-top directly, so "main" is on top at once, before the keeper's
    // posted reassert runs.
    wake_always_on_top_keeper();
    if (auto main = app.shell->find_window(window_label(WindowKind::Main))) app.shell->set_always_on_top(*main, true);
}

}  // namespace pelbo
