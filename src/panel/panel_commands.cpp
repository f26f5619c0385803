/*
 * Handles the main page's panel-geometry commands: each reads its arguments, updates the shared
 * state under app.state_mutex (locked directly in set_view, through with_state elsewhere), and,
 * where the geometry changes, re-docks "main" through redock_main_window while that lock is still
 * held. Remembered per-view widths and spans are loaded by view_width_for and view_span_for when
 * the view changes. Every command resolves its reply, with null unless it answers a size or the
 * side. register_panel_commands binds the command names to these handlers.
 */
#include "panel/panel_commands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "core/app.h"
#include "core/fault.h"
#include "core/debug_log.h"
#include "core/router.h"
#include "core/shell.h"
#include "core/window_kinds.h"
#include "panel/layout.h"
#include "panel/screen.h"
#include "windows/auxiliary.h"

namespace pelbo {
namespace {

// Counts as resizing when either the cross or the span gesture flag is set.
bool resizing(const AppState& state) { return state.panel_resizing || state.span_resizing; }

// A window drag also counts as a gesture; set_rail_extent and set_calendar_open skip the re-dock
// while any gesture runs.
bool gesture_running(const AppState& state) { return state.window_dragging || resizing(state); }

// Looks "main" up by its label; an empty result means there is no window to lay out.
std::optional<WindowHandle> main_window(App& app) { return app.shell->find_window(window_label(WindowKind::Main)); }

// The remembered sizes go to disk a moment later, once per changed view.
void start_deferred_settings_save(App& app) {
    // The thread captures app by reference, so App must outlive it.
    start_detached_thread("deferred settings save", [&app] { save_settings_soon(app); });
}

// Switching to another view loads that view's remembered width and span, re-docks, saves and
// answers [cross, span]; naming the current view changes nothing, saves nothing and answers null.
void set_view(App& app, CommandCall& call, const Args& args) {
    const std::string& view = args.text("view");
    auto main = main_window(app);
    if (!main) {
        call.reply->resolve(nullptr);
        return;
    }
    std::optional<json> answer;
    {
        std::lock_guard<std::mutex> lock(app.state_mutex);
        AppState& state = app.state;
        if (view != state.current_view) {
            state.current_view = view;
            // For example, no width remembered for the view gives 320, and a remembered 900 gives
            // 720.
            state.settings.panelWidth = view_width_for(state.settings.viewWidths, view);
            state.settings.contentSpan = view_span_for(state.settings.viewSpans, view);
            // The pass reads the state under this same lock, so it already sees the new width and
            // span.
            redock_main_window(app, *main, state);
            // The span answered is the remembered one, not the one cut to the
            // work area that the pass announced.
            answer = panel_size_answer(
                panel_cross_for(state.settings.side, state.settings.panelWidth, state.calendar_open),
                state.settings.contentSpan);
        }
    }
    if (!answer) {
        call.reply->resolve(nullptr);
        return;
    }
    // The save is started only after the lock is released, and only when the view really changed.
    start_deferred_settings_save(app);
    call.reply->resolve(std::move(*answer));
}

// Answers the cross the pass would use, together with the stored span raised to 300; for example,
// side "top", width 320 and an open calendar give a cross of 480.
void panel_cross(App& app, CommandCall& call, const Args&) {
    json answer = with_state(app, [](AppState& state) {
        return panel_size_answer(
            panel_cross_for(state.settings.side, state.settings.panelWidth, state.calendar_open),
            max_f(state.settings.contentSpan, kMinPanelSpan));
    });
    call.reply->resolve(std::move(answer));
}

// Raises the span to at least 300 and stores it both as the current span and as the current view's
// span; without "main", nothing is stored, but settings_to_json still runs.
void set_panel_span(App& app, CommandCall& call, const Args& args) {
    const double span = args.number("span");
    if (auto main = main_window(app)) {
        with_state(app, [&](AppState& state) {
            const double s = max_f(span, kMinPanelSpan);
            state.settings.contentSpan = s;
            state.settings.viewSpans[state.current_view] = s;
            redock_main_window(app, *main, state);
        });
    }
    with_state(app, [&](AppState& state) { settings_to_json(app, state); });
    call.reply->resolve(nullptr);
}

// Unlike set_panel_span, the span is stored unclamped and not per view; during a window drag it is
// stored without a re-dock.
void set_content_span(App& app, CommandCall& call, const Args& args) {
    const double span = args.number("span");
    auto main = main_window(app);
    if (!main) {
        call.reply->resolve(nullptr);
        return;
    }
    with_state(app, [&](AppState& state) {
        // While either resize runs, the gesture thread owns the sizes, so the page's span is only
        // logged and then dropped.
        if (resizing(state)) {
            debug_log(app, "set_content_span BLOCKED (resizing) span=" + log_number(span));
            return;
        }
        debug_log(app, "set_content_span applied span=" + log_number(span));
        state.settings.contentSpan = span;
        if (!state.window_dragging) redock_main_window(app, *main, state);
    });
    call.reply->resolve(nullptr);
}

// Only stores the offset, with negatives raised to 0; the next layout pass picks it up.
void set_panel_offset(App& app, CommandCall& call, const Args& args) {
    const double px = args.number("px");
    with_state(app, [&](AppState& state) { state.panel_offset = max_f(px, 0.0); });
    call.reply->resolve(nullptr);
}

// Changes under half a pixel are ignored: going from 300 to 300.4 stores nothing, while going from
// 300 to 301 stores the new extent and may re-dock.
void set_rail_extent(App& app, CommandCall& call, const Args& args) {
    const double px = args.number("px");
    auto main = main_window(app);
    with_state(app, [&](AppState& state) {
        // Written so that a NaN difference counts as a change.
        if (std::fabs(state.rail_extent - px) < 0.5) return;
        state.rail_extent = px;
        // During a gesture only the value is stored; span_resize_poll reads rail_extent on every
        // poll, so a span resize still uses it.
        if (!gesture_running(state) && main) redock_main_window(app, *main, state);
    });
    call.reply->resolve(nullptr);
}

// report_panel_open also restarts the 550 ms guard.
void set_panel_open(App& app, CommandCall& call, const Args& args) {
    report_panel_open(app, args.boolean("open"), std::chrono::steady_clock::now());
    call.reply->resolve(nullptr);
}

// The flag is stored even while a gesture runs; the re-dock then waits for a later pass.
void set_calendar_open(App& app, CommandCall& call, const Args& args) {
    const bool open = args.boolean("open");
    auto main = main_window(app);
    if (!main) {
        call.reply->resolve(nullptr);
        return;
    }
    with_state(app, [&](AppState& state) {
        state.calendar_open = open;
        // The cross may change through the calendar rule on a flat rail.
        if (!gesture_running(state)) redock_main_window(app, *main, state);
    });
    call.reply->resolve(nullptr);
}

// The side is copied under the lock and resolved after the lock is released.
void current_side(App& app, CommandCall& call, const Args&) {
    std::string side = with_state(app, [](AppState& state) { return state.settings.side; });
    call.reply->resolve(std::move(side));
}

// The hover poll alone decides the pass-through; the page's estimate is
// accepted and dropped.
void set_ignore_mouse(App&, CommandCall& call, const Args&) { call.reply->resolve(nullptr); }

// Only stored here; no re-dock follows.
void set_toast_open(App& app, CommandCall& call, const Args& args) {
    const bool on = args.boolean("on");
    with_state(app, [&](AppState& state) { state.toast_open = on; });
    call.reply->resolve(nullptr);
}

// "main" catches the mouse again at once, so a drag that leaves the rail
// before its first move still reaches the page.
void clear_main_click_through(App& app) {
    if (auto main = main_window(app)) app.shell->set_ignore_cursor_events(*main, false);
}

// The remembered click-through is cleared under the lock, while the window work is posted to the
// main thread rather than done on the calling thread.
void set_tab_dragging(App& app, CommandCall& call, const Args& args) {
    const bool on = args.boolean("on");
    with_state(app, [&](AppState& state) {
        state.tab_dragging = on;
        if (on) state.click_through = false;
    });
    if (on) {
        app.shell->post_to_main([&app] {
            clear_main_click_through(app);
            // A press on a tab may become a peel: the card's page loads
            // while the pointer travels far enough to peel.
            ensure_peel_window(app);
        });
    }
    call.reply->resolve(nullptr);
}

}  // namespace

// For example, 250 gives 300, 500 gives 500 and 900 gives 720.
double view_width_for(const std::unordered_map<std::string, double>& widths, const std::string& view) {
    auto it = widths.find(view);
    if (it == widths.end()) return kDefaultViewWidth;
    const double w = it->second;
    if (std::isnan(w)) return kMinViewWidth;
    return std::fmin(std::fmax(w, kMinViewWidth), kMaxPanelCross);
}

// For example, 120 gives 300, 460 gives 460, and a view with no remembered span gives 460.
double view_span_for(const std::unordered_map<std::string, double>& spans, const std::string& view) {
    auto it = spans.find(view);
    if (it == spans.end()) return kDefaultViewSpan;
    return max_f(it->second, kMinPanelSpan);
}

json panel_size_answer(double cross, double span) { return json::array({float_json(cross), float_json(span)}); }

// No guard set means inactive; the guard holds only strictly before its end time.
bool panel_toggle_guard_active(const AppState& state, std::chrono::steady_clock::time_point now) {
    return state.panel_toggle_guard && *state.panel_toggle_guard > now;
}

// Each report restarts the guard, so reports at t and at t + 300 ms keep it active until t + 850
// ms.
void report_panel_open(App& app, bool open, std::chrono::steady_clock::time_point now) {
    debug_log(app, std::string("set_panel_open open=") + log_bool(open));
    with_state(app, [&](AppState& state) {
        state.panel_open = open;
        state.panel_toggle_guard = now + kPanelToggleGuard;
    });
}

// Registration happens once at startup before the page sends commands.
void register_panel_commands() {
    register_command("set_view", set_view);
    register_command("panel_cross", panel_cross);
    register_command("set_panel_span", set_panel_span);
    register_command("set_content_span", set_content_span);
    register_command("set_panel_offset", set_panel_offset);
    register_command("set_rail_extent", set_rail_extent);
    register_command("set_panel_open", set_panel_open);
    register_command("set_calendar_open", set_calendar_open);
    register_command("current_side", current_side);
    register_command("set_ignore_mouse", set_ignore_mouse);
    register_command("set_toast_open", set_toast_open);
    register_command("set_tab_dragging", set_tab_dragging);
}

}  // namespace pelbo
