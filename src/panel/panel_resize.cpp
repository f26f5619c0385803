/*
 * Runs the panel's two resize gestures, cross (panel width) and span (panel length), each as a
 * poll thread that a start command launches and that stops at the matching end command or when the
 * left button is found up. A start records the cursor and the starting size in the state, advances
 * that gesture's generation and starts the thread. Each poll derives a size from the cursor's
 * total travel, writes it to the settings under the state lock, and posts page events or window
 * moves to the main thread, and those posts are dropped once the generation moves on. An end
 * advances the generation again, stores the size for the current view and runs finish_resize. The
 * span thread routes its window work through a single coalesced SpanUpdate slot.
 */
#include "panel/panel_resize.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

#include "core/app.h"
#include "core/debug_log.h"
#include "core/registry.h"
#include "core/router.h"
#include "core/shell.h"
#include "core/window_kinds.h"
#include "panel/edge_drag.h"
#include "panel/gesture_thread.h"
#include "panel/layout.h"
#include "panel/screen.h"
#include "services/tray.h"

namespace pelbo {
namespace {

// Generation trackers for the two gestures: a poll or a posted task whose generation is no longer
// current does nothing.
GestureTrack g_cross;
GestureTrack g_span;

std::optional<WindowHandle> main_window(App& app) { return app.shell->find_window(window_label(WindowKind::Main)); }

// A change of half a pixel or more (a NaN difference counts as one).
bool moved_by_half_pixel(double before, double after) { return !(std::fabs(before - after) < 0.5); }

// The event is sent only while "main" exists.
void send_size_event(App& app, std::string_view name, double value) {
    if (main_window(app)) emit_number(*app.shell, name, value);
}

// The shared end of both gestures and of the reset: re-dock (then announce
// the span when given), write the settings and tell the settings window
// and the tray.
void finish_resize(App& app, std::optional<double> span_override) {
    // "ui:contentSpanOverride" follows the pass's own "ui:panelSpan", which is cut to the work
    // area, so the page last receives the uncut span.
    if (auto main = main_window(app)) {
        with_state(app, [&](AppState& s) { redock_main_window(app, *main, s); });
        if (span_override) emit_number(*app.shell, "ui:contentSpanOverride", *span_override);
    }
    with_state(app, [&](AppState& s) { settings_to_json(app, s); });
    notify_settings_changed(app);
    refresh_tray_menu(app);
}

// The window catches the whole gesture, also where it is transparent;
// the remembered click-through state is the hover poll's to change.
void take_pointer(App& app, const WindowHandle& main) { app.shell->set_ignore_cursor_events(main, false); }

// Each poll runs only after a sleep, so the first one comes one interval after the start; the loop
// ends on the first poll that answers false.
void cross_resize_thread(App& app, uint64_t generation, CrossGesture gesture) {
    for (;;) {
        std::this_thread::sleep_for(kGesturePollInterval);
        if (!cross_resize_poll(app, generation, gesture)) return;
    }
}

// The span gesture's newest window work not yet taken by the main thread.
// A poll that comes before the main loop took the previous one replaces its
// values instead of queueing more: the page and the window get at most one
// update per turn of the main loop, never a backlog of stale sizes.
struct SpanUpdate {
    uint64_t generation = 0;
    std::optional<double> span;  // announced to the page when set
    uint64_t window_id = 0;
    std::optional<IntRect> bounds;  // asked of the window when set
};
// Guards only g_span_update, never the state; it is always taken without the state lock held.
std::mutex g_span_update_mutex;
std::optional<SpanUpdate> g_span_update;

// Takes the slot and leaves it empty so that the next post schedules a fresh task; an update from
// an older generation is dropped, and the page event goes out before the window moves.
void apply_span_update(App& app) {
    std::optional<SpanUpdate> update;
    {
        std::lock_guard<std::mutex> lock(g_span_update_mutex);
        update.swap(g_span_update);
    }
    if (!update || !g_span.current(update->generation)) return;
    if (update->span) send_size_event(app, "ui:panelSpan", *update->span);
    if (const auto& b = update->bounds) set_window_bounds(update->window_id, b->x, b->y, b->w, b->h);
}

// A main-thread task is posted only when the slot was empty; otherwise the task already queued
// applies these newer values. Within one generation, fields left unset keep the pending ones, so a
// span-only poll does not lose a pending move.
void post_span_update(App& app, SpanUpdate next) {
    bool schedule = false;
    {
        std::lock_guard<std::mutex> lock(g_span_update_mutex);
        if (g_span_update && g_span_update->generation == next.generation) {
            if (!next.span) next.span = g_span_update->span;
            if (!next.bounds) next.bounds = g_span_update->bounds;
        }
        schedule = !g_span_update.has_value();
        g_span_update = next;
    }
    if (schedule) app.shell->post_to_main([&app] { apply_span_update(app); });
}

// placed starts empty, so the first poll always places the window.
void span_resize_thread(App& app, uint64_t generation, SpanGesture gesture) {
    std::optional<IntRect> placed;
    for (;;) {
        std::this_thread::sleep_for(kGesturePollInterval);
        if (!span_resize_poll(app, generation, gesture, placed)) return;
    }
}

}  // namespace

// --- Pure rules ----------------------------------------------------------------------

double resize_divisor(double scale) { return scale > 0.0 ? scale : 1.0; }

// Positive means wider: on "left", moving right by 10 gives +10; on "right", it gives -10; any
// side text not listed is treated as "right".
double cross_delta(std::string_view side, IntPoint start, IntPoint cursor) {
    const double dx = static_cast<double>(cursor.x) - start.x;
    const double dy = static_cast<double>(cursor.y) - start.y;
    if (side == "left") return dx;
    if (side == "top") return dy;
    if (side == "bottom") return -dy;
    return -dx;
}

// Along the edge, so positive means longer: downward on a vertical rail, rightward on a flat one.
double span_delta(bool vertical, IntPoint start, IntPoint cursor) {
    return vertical ? static_cast<double>(cursor.y) - start.y : static_cast<double>(cursor.x) - start.x;
}

double cross_start_width(double panel_width) { return min_f(max_f(panel_width, kMinPanelCross), kMaxPanelCross); }

double span_start(double content_span) { return max_f(content_span, kMinPanelSpan); }

// For example, a start of 320 with 100 physical pixels of travel at scale 2 gives 370, held to
// kMinPanelCross..720.
double cross_width_for(double start_width, double d, double divisor) {
    return min_f(max_f(start_width + d / divisor, kMinPanelCross), kMaxPanelCross);
}

// No upper bound is applied here; for example, 460 with a travel of -400 at divisor 1 gives 300.
double span_for(double start_span, double d, double divisor) { return max_f(start_span + d / divisor, kMinPanelSpan); }

// Stretches the asked rect along the edge to the longest it may be, never shrinking it. On a
// vertical rail with work y 0, h 1000 and asked y 100, h 400: longest = min(980, 900) = 900, so h
// becomes 900. An unknown side is returned unchanged.
IntRect span_room(const IntRect& asked, std::string_view side, const IntRect& work) {
    const bool vertical = side == "left" || side == "right";
    if (!vertical && side != "top" && side != "bottom") return asked;
    const int32_t start = vertical ? asked.y : asked.x;
    const int32_t length = vertical ? asked.h : asked.w;
    const int32_t work_start = vertical ? work.y : work.x;
    const int32_t work_length = vertical ? work.h : work.w;
    const int32_t longest = std::min(trunc_i32(0.98 * work_length), sub_i32(add_i32(work_start, work_length), start));
    IntRect room = asked;
    (vertical ? room.h : room.w) = std::max(length, longest);
    return room;
}

// --- The threads -----------------------------------------------------------------------

uint64_t cross_resize_generation() { return g_cross.generation(); }
// The current generation of the span gesture, as held by g_span.
uint64_t span_resize_generation() { return g_span.generation(); }
// Counts the gesture threads still running, so the answer is 0, 1 or 2.
int resize_threads_running() { return g_cross.running() + g_span.running(); }

// Answers true to keep polling and false when the gesture has ended, its generation has moved on,
// or the button has been released.
bool cross_resize_poll(App& app, uint64_t generation, const CrossGesture& gesture) {
    const std::optional<ResizeStart> start = with_state(app, [&](AppState& s) -> std::optional<ResizeStart> {
        // The start is read on every poll, so the width comes from the start plus the total travel
        // rather than from accumulated steps.
        if (!s.panel_resizing || !g_cross.current(generation)) return std::nullopt;
        return s.panel_resize;
    });
    if (!start) return false;

    // The button is read before the cursor: a release then ends the gesture
    // at a size the pointer had while the button was still down.
    const bool button_down = left_button_down();
    const IntPoint cursor = cursor_position();
    const double width = cross_width_for(start->size, cross_delta(gesture.side, start->cursor, cursor), gesture.divisor);
    // The generation is checked again because an end may have run between the two locked reads.
    const std::optional<bool> moved = with_state(app, [&](AppState& s) -> std::optional<bool> {
        if (!g_cross.current(generation)) return std::nullopt;
        const bool m = moved_by_half_pixel(s.settings.panelWidth, width);
        s.settings.panelWidth = width;
        return m;
    });
    if (!moved) return false;
    // The width is stored either way; the page hears of it only when it changed by half a pixel or
    // more.
    if (*moved)
        g_cross.post_while_current(app, generation, [&app, width] { send_size_event(app, "ui:panelCross", width); });
    if (button_down) return true;
    // When the button is found up with no release from the page, the end runs on the main thread,
    // and only if this generation is still current.
    g_cross.post_while_current(app, generation, [&app] {
        debug_log(app, "cross resize: left button up without a release from the page");
        panel_resize_end(app);
    });
    return false;
}

// Same contract as cross_resize_poll; placed remembers the rect last sent to the window by this
// thread.
bool span_resize_poll(App& app, uint64_t generation, const SpanGesture& gesture, std::optional<IntRect>& placed) {
    struct Read {
        ResizeStart start;
        double panel_width = 0.0;
        double rail_extent = 0.0;
        double panel_offset = 0.0;
    };
    const std::optional<Read> read = with_state(app, [&](AppState& s) -> std::optional<Read> {
        if (!s.span_resizing || !s.span_resize || !g_span.current(generation)) return std::nullopt;
        return Read{*s.span_resize, s.settings.panelWidth, s.rail_extent, s.panel_offset};
    });
    if (!read) return false;

    const bool button_down = left_button_down();
    const IntPoint cursor = cursor_position();
    const double span =
        span_for(read->start.size, span_delta(gesture.vertical, read->start.cursor, cursor), gesture.divisor);
    const std::optional<bool> moved = with_state(app, [&](AppState& s) -> std::optional<bool> {
        if (!g_span.current(generation)) return std::nullopt;
        const bool m = moved_by_half_pixel(s.settings.contentSpan, span);
        s.settings.contentSpan = span;
        return m;
    });
    if (!moved) return false;

    // The rect is placed from the reference captured at the start, not from where the window reads
    // now.
    const IntRect asked =
        panel_rect_for_side(gesture.side, gesture.reference.x, gesture.reference.y, gesture.work, gesture.scale,
                            gesture.tab_scale, read->panel_width, span, read->rail_extent, read->panel_offset, false);
    // With room, successive spans mostly map to the same stretched rect, so place stays false and
    // only the page is updated.
    const IntRect rect = gesture.room ? span_room(asked, gesture.side, gesture.work) : asked;
    // A pointer at rest (or held at the work area's end) changes nothing, and
    // a span within the room changes only the page.
    const bool place = placed != rect;
    if (*moved || place) {
        // Only the parts that changed are sent; an unset field leaves the pending value of that
        // field in the slot.
        post_span_update(app, SpanUpdate{generation, *moved ? std::optional<double>(span) : std::nullopt,
                                         gesture.main_window_id, place ? std::optional<IntRect>(rect) : std::nullopt});
        placed = rect;
    }
    if (button_down) return true;
    g_span.post_while_current(app, generation, [&app] {
        debug_log(app, "span resize: left button up without a release from the page");
        panel_span_resize_end(app);
    });
    return false;
}

// --- Commands ------------------------------------------------------------------------------

void panel_resize_start(App& app) {
    // Takes the pointer, records the cursor and the starting width (held to kMinPanelCross..720),
    // and starts the poll thread.
    debug_log(app, "panel_resize_start");
    auto main = main_window(app);
    if (!main) return;
    take_pointer(app, *main);
    const IntPoint cursor = cursor_position();
    struct Started {
        uint64_t generation;
        CrossGesture gesture;
    };
    const Started started = with_state(app, [&](AppState& s) {
        s.panel_resizing = true;
        s.panel_resize = ResizeStart{cursor, cross_start_width(s.settings.panelWidth)};
        // The divisor and side are fixed for the whole gesture; a side change made later does not
        // reach this thread.
        return Started{g_cross.advance(), CrossGesture{resize_divisor(s.scale_factor), s.settings.side}};
    });
    g_cross.start_thread("cross_resize_thread", [&app, started] {
        cross_resize_thread(app, started.generation, started.gesture);
    });
}

// Advancing the generation under the lock makes the running thread stop at its next poll and turns
// its already-posted tasks into no-ops.
void panel_resize_end(App& app) {
    debug_log(app, "panel_resize_end");
    with_state(app, [](AppState& s) {
        s.panel_resizing = false;
        s.panel_resize.reset();
        // The final width becomes the current view's remembered width.
        s.settings.viewWidths[s.current_view] = s.settings.panelWidth;
        g_cross.advance();
    });
    finish_resize(app, std::nullopt);
}

void panel_span_resize_start(App& app) {
    debug_log(app, "panel_span_resize_start");
    auto main = main_window(app);
    if (!main) return;
    take_pointer(app, *main);
    const IntPoint cursor = cursor_position();
    const uint64_t id = with_state(app, [](AppState& s) { return s.main_window_id; });
    // Without an outer rect, the cursor point with zero size serves as the reference.
    const IntRect rect = window_outer_rect(id).value_or(IntRect{cursor.x, cursor.y, 0, 0});
    struct Started {
        uint64_t generation;
        SpanGesture gesture;
    };
    Started started = with_state(app, [&](AppState& s) {
        s.span_resizing = true;
        s.span_resize = ResizeStart{cursor, span_start(s.settings.contentSpan)};
        SpanGesture g;
        g.scale = s.scale_factor;
        g.divisor = resize_divisor(s.scale_factor);
        g.side = s.settings.side;
        g.vertical = side_is_vertical(s.settings.side);
        g.tab_scale = s.settings.tabScale;
        g.main_window_id = id;
        return Started{g_span.advance(), std::move(g)};
    });
    // room, reference and work area are read outside the state lock; the work area is the one
    // nearest the window's middle.
    started.gesture.room = app.shell->undrawn_parts_hidden();
    started.gesture.reference = IntPoint{rect.x, rect.y};
    started.gesture.work =
        nearest_monitor(midpoint_i32(rect.x, rect.right()), midpoint_i32(rect.y, rect.bottom()));
    g_span.start_thread("span_resize_thread", [&app, started] {
        span_resize_thread(app, started.generation, started.gesture);
    });
}

// Answers the stored span, which the command returns to the page.
double panel_span_resize_end(App& app) {
    debug_log(app, "panel_span_resize_end");
    const double span = with_state(app, [](AppState& s) {
        s.span_resizing = false;
        s.span_resize.reset();
        s.settings.viewSpans[s.current_view] = s.settings.contentSpan;
        g_span.advance();
        return s.settings.contentSpan;
    });
    finish_resize(app, span);
    return span;
}

// Clears every remembered per-view size and announces the reset span as the override.
void panel_size_reset(App& app) {
    debug_log(app, "panel_size_reset");
    with_state(app, [](AppState& s) {
        s.settings.panelWidth = kResetPanelWidth;
        s.settings.contentSpan = kResetContentSpan;
        s.settings.viewWidths.clear();
        s.settings.viewSpans.clear();
    });
    finish_resize(app, kResetContentSpan);
}

// panel_span_resize_end alone answers a number; the others answer null.
void register_panel_resize_commands() {
    register_command("panel_resize_start", answering_null(&panel_resize_start));
    register_command("panel_resize_end", answering_null(&panel_resize_end));
    register_command("panel_span_resize_start", answering_null(&panel_span_resize_start));
    register_command("panel_span_resize_end", [](App& app, CommandCall& call, const Args&) {
        call.reply->resolve(float_json(panel_span_resize_end(app)));
    });
    register_command("panel_size_reset", answering_null(&panel_size_reset));
}

}  // namespace pelbo
