/*
 * Drives the tab peel. tab_peel_start copies the settings it needs out of the shared state, stores
 * the memo with the docked side for the card page, advances the peel generation and pauses the
 * always-on-top keeper under one lock, places and shows the card under the pointer, then starts
 * tab_peel_thread. The thread polls at kGesturePollInterval, lets peel_step decide what the
 * pointer means, and posts moves, a drop or a cancel to the main thread, each tied to its run's
 * generation through post_while_current. put_card_away undoes the start, and peel_geometry and
 * peel_step hold the pure thresholds and rules.
 */
#include "panel/peel.h"

#include <cmath>
#include <limits>
#include <thread>

#include "core/app.h"
#include "core/registry.h"
#include "core/router.h"
#include "core/shell.h"
#include "core/window_kinds.h"
#include "panel/gesture_thread.h"
#include "panel/hover.h"
#include "panel/layout.h"
#include "panel/screen.h"
#include "windows/auxiliary.h"

namespace pelbo {
namespace {

// Shared by the start command and every peel thread: the start advances its generation and each
// thread compares its own generation against it to learn whether it is still the current peel.
GestureTrack g_peel;

// How long the card stays after a drop, so the note can open beneath it.
constexpr std::chrono::milliseconds kDropLinger{180};

// A member that is missing or not a JSON number, such as the string "300" or null, gives the
// fallback.
double memo_size(const json& memo, const char* key, double fallback) {
    auto it = memo.find(key);
    return it != memo.end() && it->is_number() ? it->get<double>() : fallback;
}

// Everything one peel thread follows, copied into the thread by value so polling never reads the
// shared state; main_id stays empty when no main window existed at the start, and then every poll
// sees no rectangle.
struct PeelRun {
    uint64_t generation = 0;
    PeelGeometry geometry;
    std::string side;
    std::string memo_id;
    std::optional<uint64_t> main_id;
    uint64_t peel_id = 0;
};

std::optional<WindowHandle> find(App& app, WindowKind kind) { return app.shell->find_window(window_label(kind)); }

// Events go out only while a main window exists; otherwise they are dropped.
void send_to_main_page(App& app, std::string_view name, const json& payload) {
    if (find(app, WindowKind::Main)) app.shell->send_event(name, payload);
}

// The card goes away: its page forgets the card first, so the next showing
// does not flash it; then the peel's fields are cleared.
void put_card_away(App& app) {
    if (auto peel = find(app, WindowKind::Peel)) {
        app.shell->send_event("peel:end", nullptr);
        app.shell->hide_window(*peel);
    }
    // Clearing top_paused lets the keeper, woken next, treat "main" as before.
    with_state(app, [](AppState& s) {
        s.peel_data.reset();
        s.top_paused = false;
    });
    wake_always_on_top_keeper();
}

void drop(App& app, const PeelRun& run, IntPoint at) {
    // The drop point is the card's top-left, the same point the last move placed the card at, not
    // the pointer itself.
    const json payload = {{"id", run.memo_id}, {"x", at.x}, {"y", at.y}};
    g_peel.post_while_current(app, run.generation,
                              [&app, payload] { send_to_main_page(app, "tab:peel-drop", payload); });
    // The sleep runs on the peel thread, so the main loop stays free to handle the drop event and
    // open the note before the card is hidden.
    std::this_thread::sleep_for(kDropLinger);
    g_peel.post_while_current(app, run.generation, [&app] { put_card_away(app); });
}

void cancel(App& app, const PeelRun& run) {
    g_peel.post_while_current(app, run.generation, [&app] {
        put_card_away(app);
        send_to_main_page(app, "tab:peel-cancel", nullptr);
    });
    // The page goes on with its tab drag; it learns of the release from here
    // too, since the release may happen outside its window. A newer peel of
    // the same drag takes the gesture over.
    while (left_button_down()) {
        // A newer peel started from the same drag owns the release, so this thread leaves without
        // telling the page.
        if (!g_peel.current(run.generation)) return;
        std::this_thread::sleep_for(kGesturePollInterval);
    }
    // Sent only once the button is up, so the page ends its tab drag even when the release
    // happened outside its window.
    const json payload = {{"id", run.memo_id}};
    g_peel.post_while_current(app, run.generation,
                              [&app, payload] { send_to_main_page(app, "tab:drag-end", payload); });
}

void tab_peel_thread(App& app, PeelRun run) {
    PeelTrack track;
    const PeelGeometry& g = run.geometry;
    for (;;) {
        // Sleeping before the first poll gives the card, just shown by the start, one interval
        // before its first move.
        std::this_thread::sleep_for(kGesturePollInterval);
        if (!g_peel.current(run.generation)) return;  // a newer peel took over
        const bool button_down = left_button_down();
        const IntPoint cursor = cursor_position();
        // Main's frame is read afresh every poll; when it cannot be read, peel_step treats the
        // pointer as off the rail.
        const std::optional<IntRect> rect = run.main_id ? window_outer_rect(*run.main_id) : std::nullopt;
        const PeelStep step = peel_step(track, g, run.side, rect, cursor, button_down);
        // sub_i32 saturates, so a cursor near the int32 limits cannot overflow the card's
        // top-left.
        const IntPoint at{sub_i32(cursor.x, g.gx), sub_i32(cursor.y, g.gy)};
        switch (step) {
            case PeelStep::Move: {
                const uint64_t id = run.peel_id;
                // Only the id and the point are captured, so the posted move does not depend on
                // run after the thread has returned.
                g_peel.post_while_current(app, run.generation, [id, at] { move_window_to(id, at.x, at.y); });
                break;
            }
            case PeelStep::Drop:
                drop(app, run, at);
                return;
            case PeelStep::Cancel:
                cancel(app, run);
                return;
        }
    }
}

}  // namespace

// --- Pure rules ----------------------------------------------------------------------

double peel_scale(double scale_factor) { return max_f(scale_factor, 0.5); }

// Example: scale 1.5, side "right", tabScale 1, memo width 300 and height 200 give w 450, h 300,
// tag_x 30, tag_y trunc(28.5) = 28, gx 450 - 30 = 420, gy 28, near 51, far 57, back 12.
PeelGeometry peel_geometry(double scale_factor, std::string_view side, double tab_scale, const json& memo) {
    const double s = peel_scale(scale_factor);
    const bool object = memo.is_object();
    PeelGeometry g;
    g.w = trunc_i32(s * (object ? memo_size(memo, "width", kPeelDefaultWidth) : kPeelDefaultWidth));
    g.h = trunc_i32(s * (object ? memo_size(memo, "height", kPeelDefaultHeight) : kPeelDefaultHeight));
    const int32_t tag_x = trunc_i32(20 * s);
    const int32_t tag_y = trunc_i32(19 * s);
    g.gx = side == "right" ? sub_i32(g.w, tag_x) : tag_x;
    g.gy = side == "bottom" ? sub_i32(g.h, tag_y) : tag_y;
    g.near = rail_thickness_exact(s, tab_scale);
    g.far = g.near + 4 * s;
    g.back = 8 * s;
    return g;
}

// Starting at the lowest double makes the first reading over the rail always become the maximum.
PeelTrack::PeelTrack() : max_r(std::numeric_limits<double>::lowest()) {}

PeelStep peel_step(PeelTrack& track, const PeelGeometry& g, std::string_view side,
                   const std::optional<IntRect>& main_rect, IntPoint cursor, bool button_down) {
    // r is the pointer's distance inward from main's docked edge, positive inside the frame;
    // without a frame r stays 0 and along stays false.
    double r = 0.0;
    bool along = false;
    if (main_rect) {
        const double cx = cursor.x, cy = cursor.y;
        const double x0 = main_rect->x, y0 = main_rect->y, x1 = main_rect->right(), y1 = main_rect->bottom();
        if (side == "left") r = cx - x0;
        else if (side == "top") r = cy - y0;
        else if (side == "bottom") r = y1 - cy;
        else r = x1 - cx;
        // along holds when the pointer lies within main's extent parallel to the rail, for example
        // between x0 and x1 on a top or bottom rail.
        along = (side == "top" || side == "bottom") ? (x0 <= cx && cx <= x1) : (y0 <= cy && cy <= y1);
    }
    // Over the rail means along and 0 <= r <= near; between near and far the pointer is in a band
    // that neither cancels nor arms.
    if (main_rect && along && r >= 0.0 && r <= g.near) {
        track.max_r = std::fmax(track.max_r, r);
        // Example on the left side with near 51 and back 12: after max_r 50, r 40 still moves (50
        // - 40 < 12) but r 37 cancels (13 >= 12). Before the fifth poll only an armed track
        // cancels, and arming itself needs five polls, so the tab's first pull off the rail cannot
        // cancel.
        if (track.armed || (track.n >= 5 && track.max_r - r >= g.back)) return PeelStep::Cancel;
        track.armed = false;
    } else if (track.n >= 5) {
        // Once set, armed stays set until the pointer is next over the rail, where it cancels at
        // once.
        track.armed = track.armed || !main_rect || !along || r < 0.0 || r > g.far;
    }
    // Checked after the cancel rules, so a release over the rail cancels instead of dropping.
    if (!button_down) return PeelStep::Drop;
    // n counts only polls that end in a move.
    ++track.n;
    return PeelStep::Move;
}

// --- The gesture ---------------------------------------------------------------------

uint64_t peel_generation() { return g_peel.generation(); }
int peel_threads_running() { return g_peel.running(); }

void tab_peel_start(App& app, const json& given) {
    Shell& shell = *app.shell;
    // Built at the tab's press as a rule; a card that loads late still asks
    // for its memo (peel_get_data).
    ensure_peel_window(app);
    auto peel = find(app, WindowKind::Peel);
    // The card window is ensured before the memo is checked, so a malformed memo still leaves a
    // built card behind, hidden.
    if (!peel || !given.is_object() || !given.contains("id") || !given["id"].is_string()) return;

    struct Copy {
        double scale;
        std::string side;
        double tab_scale;
    };
    // One lock for all three values, so scale, side and tab scale come from the same moment of the
    // state.
    const Copy copy = with_state(app, [](AppState& s) { return Copy{s.scale_factor, s.settings.side, s.settings.tabScale}; });
    json memo = given;
    memo["side"] = copy.side;
    // Stored for a card page that loads later and asks peel_get_data; the event serves a page
    // already loaded.
    with_state(app, [&](AppState& s) { s.peel_data = memo; });
    shell.send_event("peel:data", memo);

    PeelRun run;
    // The always-on-top keeper stays away from "main" while the card floats.
    run.generation = with_state(app, [](AppState& s) {
        s.top_paused = true;
        return g_peel.advance();
    });
    wake_always_on_top_keeper();
    run.peel_id = register_window_handle(app, *peel);
    run.geometry = peel_geometry(copy.scale, copy.side, copy.tab_scale, memo);
    const IntPoint cursor = cursor_position();
    // Placed before showing, so the card appears with its grab point already under the pointer.
    set_window_bounds(run.peel_id, sub_i32(cursor.x, run.geometry.gx), sub_i32(cursor.y, run.geometry.gy),
                      run.geometry.w, run.geometry.h);
    shell.show_window(*peel);
    shell.focus_window(*peel);
    if (auto main = find(app, WindowKind::Main)) run.main_id = register_window_handle(app, *main);
    run.side = copy.side;
    run.memo_id = memo["id"].get<std::string>();
    // run is captured by value, so the thread keeps its own copy after this function returns.
    g_peel.start_thread("tab_peel_thread", [&app, run] { tab_peel_thread(app, run); });
}

json peel_get_data(App& app) {
    // Null when no peel has been started or the last one was put away.
    return with_state(app, [](AppState& s) { return s.peel_data ? *s.peel_data : json(nullptr); });
}

void register_peel_commands() {
    register_command("tab_peel_start", [](App& app, CommandCall& call, const Args& args) {
        tab_peel_start(app, args.any("memo"));
        // Resolved once the thread has been started, not when the peel ends.
        call.reply->resolve(nullptr);
    });
    register_command("peel_get_data", [](App& app, CommandCall& call, const Args&) {
        call.reply->resolve(peel_get_data(app));
    });
}

}  // namespace pelbo
