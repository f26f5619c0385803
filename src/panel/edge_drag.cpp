/*
 * Implements the drag that moves the docked window to another screen edge. It has two halves: pure
 * geometry (which monitor edges adjoin a neighbour, which side wins, the docked rectangle) and the
 * gesture that uses it. win_drag_start records the grab offset, marks the drag and moves the
 * generation on under the state lock, then starts a counted thread. That thread calls
 * dock_drag_poll every kDragPollInterval; each poll moves the window, picks a side and shows the
 * ghost preview when the target changes. All window work is posted to the main thread through
 * post_for_drag, which drops it once the generation has moved on. win_drag_end ends the
 * generation, docks on the chosen side, re-docks twice more from a thread, saves the position and
 * re-runs the click-through hit test.
 */
#include "panel/edge_drag.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <tuple>

#include "core/app.h"
#include "core/debug_log.h"
#include "core/fault.h"
#include "core/registry.h"
#include "core/router.h"
#include "core/window_kinds.h"
#include "panel/hover.h"
#include "panel/layout.h"
#include "windows/auxiliary.h"

namespace pelbo {
namespace {

// Moved on, under the state lock, by every start and end of a drag.
std::atomic<uint64_t> g_drag_generation{0};
// Counts the drag and re-layout threads started here; edge_threads_running reads it.
std::atomic<int> g_threads_running{0};

// Null while no application handle exists; callers then treat the platform as absent.
Shell* platform() {
    App* app = application_handle();
    return app == nullptr ? nullptr : app->shell;
}

// Whether the drag of this generation still runs (caller holds the state lock).
bool drag_current(const AppState& state, uint64_t generation) {
    // Both tests are needed. window_dragging is false after an end, and the generation differs
    // after a newer start. Start and end both move the generation on under the same lock, so a
    // stale generation never matches again.
    return state.window_dragging && g_drag_generation.load() == generation;
}

// Posts work for the main thread that runs only while its drag still runs.
template <typename Work>
void post_for_drag(App& app, uint64_t generation, Work work) {
    // The check runs when the main loop reaches the work, not when it is posted, because the drag
    // may end between the two. app is captured by reference and must outlive the queued work.
    app.shell->post_to_main([&app, generation, work = std::move(work)]() mutable {
        if (!with_state(app, [&](AppState& s) { return drag_current(s, generation); })) return;
        work();
    });
}

// The dock preview: "ghost" placed over the target and shown.
void show_ghost_at(App& app, const IntRect& box) {
    Shell& shell = *app.shell;
    auto ghost = shell.find_window(window_label(WindowKind::Ghost));
    if (!ghost) return;
    shell.set_position(*ghost, IntPoint{box.x, box.y});
    // Negative sizes are clamped to 0 before they reach the shell.
    shell.set_size(*ghost, std::max(box.w, 0), std::max(box.h, 0));
    shell.show_window(*ghost);
}

void store_scale_factor(App& app) {
    auto main = app.shell->find_window(window_label(WindowKind::Main));
    if (!main) return;
    // The stored scale changes only when the shell reports one for the main window.
    if (auto scale = app.shell->scale_factor(*main)) with_state(app, [&](AppState& s) { s.scale_factor = *scale; });
}

void relayout_on_main(App& app, const IntRect& work, IntPoint reference) {
    auto main = app.shell->find_window(window_label(WindowKind::Main));
    if (!main) return;
    with_state(app, [&](AppState& s) {
        // A newer drag that has begun in the meantime suppresses this pass, so the delayed re-dock
        // does not pull the window away from the pointer.
        if (!s.window_dragging) apply_panel_layout(app, *main, s, work, reference);
    });
}

// Docks again 40 ms and 200 ms after the drag: the window system may still
// have been settling the first pass.
void relayout_after_drag(App& app, IntRect work, IntPoint reference) {
    // The sleeps run on the worker thread, so the main loop is not held; the second pass comes 40
    // + 160 = 200 ms after the drop.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    app.shell->post_to_main([&app, work, reference] { relayout_on_main(app, work, reference); });
    std::this_thread::sleep_for(std::chrono::milliseconds(160));
    app.shell->post_to_main([&app, work, reference] { relayout_on_main(app, work, reference); });
}

void dock_drag_thread(App& app, uint64_t generation) {
    // The cache lives exactly as long as one drag's thread; the loop ends when a poll answers
    // false.
    DragCache cache;
    for (;;) {
        std::this_thread::sleep_for(kDragPollInterval);
        if (!dock_drag_poll(app, generation, cache)) return;
    }
}

}  // namespace

// --- Pure geometry ---------------------------------------------------------------------

EdgeBlocks monitor_edge_blocks_in(const std::vector<MonitorInfo>& monitors, int32_t px, int32_t py) {
    struct Bounds {
        // 64-bit bounds keep x + w from overflowing for monitors near the int32 limits.
        int64_t x0, y0, x1, y1;
        bool operator==(const Bounds&) const = default;
    };
    auto bounds_of = [](const MonitorInfo& m) {
        const int64_t x0 = m.bounds.x, y0 = m.bounds.y;
        return Bounds{x0, y0, x0 + std::max(m.bounds.w, 0), y0 + std::max(m.bounds.h, 0)};
    };
    const Bounds* under = nullptr;
    std::vector<Bounds> all;
    all.reserve(monitors.size());
    for (const MonitorInfo& m : monitors) all.push_back(bounds_of(m));
    for (const Bounds& b : all) {
        // The ranges are half-open: a point on x1 belongs to the monitor to the right, not to this
        // one.
        if (b.x0 <= px && px < b.x1 && b.y0 <= py && py < b.y1) {
            under = &b;
            break;
        }
    }
    EdgeBlocks blocks;
    // When no monitor holds the point, all four edges stay unblocked.
    if (under == nullptr) return blocks;
    const Bounds m = *under;
    for (const Bounds& o : all) {
        if (o == m) continue;  // the monitor itself and exact duplicates
        const bool vertical_overlap = o.y0 < m.y1 && m.y0 < o.y1;
        const bool horizontal_overlap = o.x0 < m.x1 && m.x0 < o.x1;
        // Example: m starts at x0 = 1920 and o spans 0..1920 at the same height; o.x1 = 1920 lies
        // in [1918, 1920], so left is blocked. A gap of up to 2 pixels still counts as adjoining.
        blocks.left |= vertical_overlap && m.x0 - 2 <= o.x1 && o.x1 <= m.x0;
        blocks.right |= vertical_overlap && m.x1 <= o.x0 && o.x0 <= m.x1 + 2;
        blocks.top |= horizontal_overlap && m.y0 - 2 <= o.y1 && o.y1 <= m.y0;
        blocks.bottom |= horizontal_overlap && m.y1 <= o.y0 && o.y0 <= m.y1 + 2;
    }
    return blocks;
}

std::string pick_dock_side(const IntRect& strip, const IntRect& work, const EdgeBlocks& blocks,
                           int32_t penalty) {
    const int32_t mid_x = midpoint_i32(strip.x, strip.right());
    const int32_t mid_y = midpoint_i32(strip.y, strip.bottom());
    const int64_t wx = work.x, wy = work.y, ww = work.w, wh = work.h;
    struct Candidate {
        const char* name;
        int64_t distance;
        int64_t edge_length;
        bool blocked;
    };
    // Each side pairs the midpoint's distance to that work-area edge with the edge's length:
    // height for left and right, width for top and bottom. A midpoint outside the work area gives
    // a negative distance, which then wins.
    const std::array<Candidate, 4> sides = {{
        {"left", mid_x - wx, wh, blocks.left},
        {"right", wx + ww - mid_x, wh, blocks.right},
        {"top", mid_y - wy, ww, blocks.top},
        {"bottom", wy + wh - mid_y, ww, blocks.bottom},
    }};
    std::array<bool, 4> penalised{};
    bool all_penalised = true;
    for (size_t i = 0; i < sides.size(); ++i) {
        // A blocked side is penalised only when it is farther than penalty, so a rail right at a
        // blocked edge can still dock there.
        penalised[i] = sides[i].blocked && sides[i].distance > penalty;
        all_penalised = all_penalised && penalised[i];
    }
    // When all four sides are penalised none of them is, and the choice falls back to the weight
    // alone.
    if (all_penalised) penalised.fill(false);

    size_t best = 0;
    for (size_t i = 1; i < sides.size(); ++i) {
        // Tuples compare the flag first (false before true), then the weight; the strict < keeps
        // the earlier side on a tie. Example: work area 1920x1080 at the origin, midpoint (100,
        // 540): left 100·1080 = 108000, top and bottom 540·1920 = 1036800, so left wins.
        const auto key = [&](size_t k) { return std::make_tuple(penalised[k], sides[k].distance * sides[k].edge_length); };
        if (key(i) < key(best)) best = i;
    }
    return sides[best].name;
}

IntRect panel_rect_for_side(std::string_view side, int32_t ref_x, int32_t ref_y, const IntRect& work,
                            double scale, double tab_scale, double panel_width, double content_span,
                            double rail_extent, double panel_offset, bool preview) {
    const double s = scale;
    const bool vertical = side == "left" || side == "right";
    const double rail = s * (tab_scale * 34.0);
    // Example: s = 1 and tab_scale = 1 give a rail of 34, so the preview is 108.8 thick and
    // truncates to 108.
    const double cross = preview ? 3.2 * rail : rail + s * max_f(panel_width, 720.0);
    const double wx = work.x, wy = work.y, ww = work.w, wh = work.h;
    const double work_span = vertical ? wh : ww;
    // Example: s = 2, content 400, offset 20 give 840; with rail_extent 300 the floor is 600; on a
    // 1080-high side the cap is 1058.4, so the span is 840.
    const double span =
        min_f(max_f(s * (max_f(content_span, 300.0) + panel_offset), s * rail_extent), 0.98 * work_span);
    // The outer max_f keeps the upper bound at least wy when span exceeds the work height, which
    // happens when span was sized against the width for a top or bottom side.
    const double along_y = min_f(max_f(static_cast<double>(ref_y), wy), max_f(wy, wy + wh - span));
    const double along_x = min_f(max_f(static_cast<double>(ref_x), wx), max_f(wx, wx + ww - span));

    double x = 0, y = 0, w = 0, h = 0;
    if (side == "left") {
        x = wx, y = along_y, w = cross, h = span;
    } else if (side == "top") {
        x = along_x, y = wy, w = span, h = cross;
    } else if (side == "bottom") {
        x = along_x, y = wy + wh - cross, w = span, h = cross;
    } else {
        // Any side string other than left, top or bottom is laid out as right.
        x = wx + ww - cross, y = along_y, w = cross, h = span;
    }
    return IntRect{trunc_i32(x), trunc_i32(y), trunc_i32(w), trunc_i32(h)};
}

// --- Platform ------------------------------------------------------------------------------

EdgeBlocks monitor_edge_blocks(int32_t px, int32_t py) {
    Shell* shell = platform();
    if (shell == nullptr) return EdgeBlocks{};
    return monitor_edge_blocks_in(shell->monitors(), px, py);
}

// --- The gesture ---------------------------------------------------------------------------

uint64_t drag_generation() { return g_drag_generation.load(); }

int edge_threads_running() { return g_threads_running.load(); }

bool dock_drag_poll(App& app, uint64_t generation, DragCache& cache) {
    // What the poll reads of the state: the layout's own inputs plus the drag's.
    struct Copy {
        bool current = false;
        IntPoint grab;
        double scale = 1.0;
        LayoutInput layout;
    };
    // One lock copies everything the poll needs; the rest of the poll runs without holding the
    // state.
    const Copy copy = with_state(app, [&](AppState& s) {
        return Copy{drag_current(s, generation), s.drag_grab_offset, s.scale_factor, layout_input_of(s)};
    });
    // Answering false ends the thread, once the drag is no longer current or the left button is
    // up.
    if (!copy.current || !left_button_down()) return false;

    const IntPoint cursor = cursor_position();
    const uint64_t id = copy.layout.main_window_id;
    // With no main window id yet the thread keeps polling but moves nothing.
    if (id == 0) return true;
    // Subtracting the grab offset keeps the pointer on the same spot of the window as it was
    // pressed.
    const int32_t x = sub_i32(cursor.x, copy.grab.x);
    const int32_t y = sub_i32(cursor.y, copy.grab.y);
    post_for_drag(app, generation, [id, x, y] { move_window_to(id, x, y); });
    // The move above is only posted, so this rectangle may still show the window before that move.
    const std::optional<IntRect> rect = window_outer_rect(id);
    if (!rect) return true;

    const double s = copy.scale;
    const LayoutInput& in = copy.layout;
    const IntRect strip = rail_strip_rect(*rect, in.side, rail_thickness_physical(s, in.tab_scale));
    const int32_t mid_x = midpoint_i32(strip.x, strip.right());
    const int32_t mid_y = midpoint_i32(strip.y, strip.bottom());
    const IntRect work = nearest_monitor(mid_x, mid_y);
    // Monitors are walked again only when the rail comes nearer another work area.
    if (!cache.valid || cache.work != work) {
        cache.valid = true;
        cache.work = work;
        cache.blocks = monitor_edge_blocks(mid_x, mid_y);
        // A new work area can mean a monitor with another scale, so the scale is refreshed on the
        // main thread; later polls then read it through the copy.
        post_for_drag(app, generation, [&app] { store_scale_factor(app); });
    }
    // The penalty is scaled to physical pixels: 450 at scale 2 becomes 900.
    const std::string side = pick_dock_side(strip, work, cache.blocks, round_i32(s * kBlockedSidePenalty));
    const IntRect target = panel_rect_for_side(side, strip.x, strip.y, work, s, in.tab_scale, in.panel_width,
                                               in.content_span, in.rail_extent, in.panel_offset, true);
    // The drag is re-checked and the target compared under the lock. A pointer that holds still
    // therefore posts nothing, and a drag that just ended stores no preview.
    const bool changed = with_state(app, [&](AppState& st) {
        if (!drag_current(st, generation)) return false;
        if (st.dock_preview_rect == target) return false;
        st.dock_preview_rect = target;
        return true;
    });
    if (changed) post_for_drag(app, generation, [&app, target] { show_ghost_at(app, target); });
    return true;
}

void win_drag_start(App& app) {
    debug_log(app, "win_drag_start");
    Shell& shell = *app.shell;
    auto main = shell.find_window(window_label(WindowKind::Main));
    if (!main) return;
    // The window catches the whole gesture, also where it is transparent.
    shell.set_ignore_cursor_events(*main, false);
    // The preview's page loads while the pointer travels to its first target.
    ensure_ghost_window(app);

    // The cursor is read before the rectangle, and both outside the lock; a missing rectangle
    // leaves a zero grab offset.
    const IntPoint cursor = cursor_position();
    const uint64_t id = with_state(app, [](AppState& s) { return s.main_window_id; });
    const std::optional<IntRect> rect = window_outer_rect(id);
    const uint64_t generation = with_state(app, [&](AppState& s) {
        s.drag_grab_offset = rect ? IntPoint{sub_i32(cursor.x, rect->x), sub_i32(cursor.y, rect->y)} : IntPoint{};
        s.window_dragging = true;
        // A preview left from an earlier drag must not hide this drag's first one.
        s.dock_preview_rect.reset();
        // fetch_add returns the old value, so the + 1 hands the thread the generation now current.
        return g_drag_generation.fetch_add(1) + 1;
    });
    start_counted_thread("dock_drag_thread", g_threads_running, [&app, generation] { dock_drag_thread(app, generation); });
}

void win_drag_end(App& app) {
    debug_log(app, "win_drag_end enter");
    Shell& shell = *app.shell;
    // Clearing the flag and moving the generation on in one lock makes every work item already
    // queued by the drag thread drop itself.
    with_state(app, [](AppState& s) {
        s.window_dragging = false;
        s.dock_preview_rect.reset();
        g_drag_generation.fetch_add(1);
    });
    if (auto ghost = shell.find_window(window_label(WindowKind::Ghost))) shell.hide_window(*ghost);
    auto main = shell.find_window(window_label(WindowKind::Main));
    if (!main) return;

    // An unknown rectangle becomes an empty one at the origin, and the side is then chosen from
    // there.
    const IntRect rect = shell.outer_rect(*main).value_or(IntRect{});
    struct Copy {
        std::string side;
        double tab_scale = 1.0;
        double scale = 1.0;
    };
    const Copy copy = with_state(app, [](AppState& s) {
        return Copy{s.settings.side, s.settings.tabScale, s.scale_factor};
    });
    const IntRect strip = rail_strip_rect(rect, copy.side, rail_thickness_physical(copy.scale, copy.tab_scale));
    const int32_t mid_x = midpoint_i32(strip.x, strip.right());
    const int32_t mid_y = midpoint_i32(strip.y, strip.bottom());
    const IntRect work = nearest_monitor(mid_x, mid_y);
    // Edge blocks are read fresh here, not from the poll's cache, which belongs to the drag
    // thread.
    const EdgeBlocks blocks = monitor_edge_blocks(mid_x, mid_y);
    const std::string side = pick_dock_side(strip, work, blocks, round_i32(copy.scale * kBlockedSidePenalty));

    shell.send_event("side:changed", side);

    const IntPoint reference{strip.x, strip.y};
    // Where the pass puts the window: the window system applies a move later,
    // so reading the position back at once would still give the drop point.
    const std::optional<IntPoint> docked_at = with_state(app, [&](AppState& s) -> std::optional<IntPoint> {
        // The side is stored before layout_input_of so that both the plan and the layout pass see
        // the new side.
        s.settings.side = side;
        const double scale = usable_scale(shell.scale_factor(*main).value_or(1.0));
        const IntRect current = shell.outer_rect(*main).value_or(IntRect{});
        // The plan is computed only to learn the target; apply_panel_layout performs the actual
        // move.
        const LayoutPlan plan = plan_panel_layout(layout_input_of(s), work, scale, current, reference);
        apply_panel_layout(app, *main, s, work, reference);
        if (!plan.move) return std::nullopt;
        return IntPoint{plan.target.x, plan.target.y};
    });

    start_counted_thread("relayout_after_drag", g_threads_running,
                         [&app, work, reference] { relayout_after_drag(app, work, reference); });

    with_state(app, [&](AppState& s) {
        if (auto scale = shell.scale_factor(*main)) s.scale_factor = *scale;
    });

    IntPoint position{};
    // Prefers the planned target; without a planned move it uses the window's current position,
    // and (0, 0) when that is unknown too.
    if (docked_at) {
        position = *docked_at;
    } else if (auto outer = shell.outer_rect(*main)) {
        position = IntPoint{outer->x, outer->y};
    }
    with_state(app, [&](AppState& s) {
        s.settings.position = std::make_pair(static_cast<double>(position.x), static_cast<double>(position.y));
        // The saved position and side are written out together under the lock.
        settings_to_json(app, s);
    });

    const std::optional<bool> decision = with_state(app, [&](AppState& s) -> std::optional<bool> {
        const HitParams params = hit_params_of(s);
        const std::optional<HitTest> result = panel_hit_test(s.main_window_id, params);
        debug_log(app, std::string("win_drag_end resync panel_open=") + log_bool(params.panel_open) +
                           " side=" + params.side + " verbose=" + hit_test_debug(result));
        // With no hit-test result the click-through state is left as it was.
        if (!result) return std::nullopt;
        return result->ignore;
    });
    if (decision) {
        with_state(app, [&](AppState& s) { s.click_through = *decision; });
        // The stored flag and the window's cursor handling are set to the same decision, undoing
        // the forced false from win_drag_start where the hit test says so.
        shell.set_ignore_cursor_events(*main, *decision);
    }
}

void register_edge_commands() {
    register_command("top_pause", answering_null(&top_pause));
    register_command("top_resume", answering_null(&top_resume));
    register_command("win_drag_start", answering_null(&win_drag_start));
    register_command("win_drag_end", answering_null(&win_drag_end));
}

}  // namespace pelbo
