/*
 * Runs the calendar post-it window and its three pointer gestures: width resize, height resize,
 * and dragging a chip preview in the ghost window. A start command bumps the gesture's generation
 * and launches a thread that polls the pointer every kPollInterval. The thread posts window moves
 * to the main thread and ends the gesture when the left button is released. Every posted step and
 * every state write first checks, under the state lock, that its generation is still current. A
 * newer start or an end therefore silently retires older threads and queued work.
 */
#include "windows/calendar.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "core/app.h"
#include "core/debug_log.h"
#include "core/fault.h"
#include "core/registry.h"
#include "core/router.h"
#include "core/window_kinds.h"
#include "panel/layout.h"
#include "panel/screen.h"
#include "windows/auxiliary.h"

namespace pelbo {
namespace {

// The sleep between two pointer checks in every gesture thread.
constexpr std::chrono::milliseconds kPollInterval{16};
// The time the ghost stays on screen after a drop before it is hidden.
constexpr std::chrono::milliseconds kGhostLinger{180};
// The grab point hangs this far below the frame's top edge (logical).
constexpr double kChipGrabDepth = 24.0;
// The default place is this far left of the work area's centre line (logical).
constexpr double kDefaultLeftOfCentre = 180.0;

// Puts the class "mac" on the root element as soon as there is one.
constexpr std::string_view kMacClassScript =
    "(function(){var f=function(){document.documentElement.classList.add('mac')};"
    "document.documentElement?f():document.addEventListener('readystatechange',f,{once:true})})();";

// One counter per CalGesture, indexed by its enum value. Each increment retires every thread and
// queued step that carries an older value.
std::array<std::atomic<uint64_t>, 3> g_generation{};
// Passed to start_counted_thread for every gesture thread, and read back by cal_threads_running.
std::atomic<int> g_threads_running{0};

std::atomic<uint64_t>& generation_of(CalGesture gesture) { return g_generation[static_cast<size_t>(gesture)]; }

std::string_view cal_label() { return window_label(WindowKind::Calendar); }

// The resize gesture's flag and start record in the state.
struct ResizeFields {
    // These are references into AppState, so a ResizeFields is only used inside the with_state
    // call that made it.
    bool& active;
    std::optional<ResizeStart>& start;
    double& size;        // the size this gesture changes
    double& other_size;  // the size it keeps
    double lo, hi;
};

// Width changes calWidth and keeps calHeight. Any other gesture maps to the span fields, which
// change calHeight.
ResizeFields resize_fields(AppState& s, CalGesture gesture) {
    if (gesture == CalGesture::Width)
        return {s.cal_resizing, s.cal_resize, s.settings.calWidth, s.settings.calHeight, kCalMinWidth, kCalMaxWidth};
    return {s.cal_span_resizing, s.cal_span_resize, s.settings.calHeight, s.settings.calWidth, kCalMinHeight,
            kCalMaxHeight};
}

const char* gesture_name(CalGesture gesture) {
    switch (gesture) {
        case CalGesture::Width: return "cal_resize";
        case CalGesture::Height: return "cal_span_resize";
        case CalGesture::Chip: return "cal_peel";
    }
    return "cal";
}

// Whether the gesture of this generation still runs (caller holds the state lock).
bool gesture_current(AppState& s, CalGesture gesture, uint64_t generation) {
    // Chip has no active flag, so the generation match alone decides for it.
    if (generation_of(gesture).load() != generation) return false;
    return gesture == CalGesture::Chip || resize_fields(s, gesture).active;
}

// Posts window work for the main thread that runs only while its gesture still runs.
template <typename Work>
void post_for_gesture(App& app, CalGesture gesture, uint64_t generation, Work work) {
    // The check runs under the lock when the main loop gets to it. The work then runs after the
    // lock is released, and only if the gesture was neither superseded nor ended in the meantime.
    app.shell->post_to_main([&app, gesture, generation, work = std::move(work)]() mutable {
        if (!with_state(app, [&](AppState& s) { return gesture_current(s, gesture, generation); })) return;
        work();
    });
}

// Ends a resize gesture and writes the settings record; with a generation,
// only while that gesture is still the current one.
void finish_resize(App& app, CalGesture gesture, std::optional<uint64_t> generation) {
    // Bumping the generation makes the poll thread's next check fail and drops its queued bounds
    // changes. The settings record then takes the final size.
    const bool ended = with_state(app, [&](AppState& s) {
        if (generation && !gesture_current(s, gesture, *generation)) return false;
        ResizeFields f = resize_fields(s, gesture);
        f.active = false;
        f.start.reset();
        generation_of(gesture).fetch_add(1);
        settings_to_json(app, s);
        return true;
    });
    // Only the thread path, which passes a generation, logs. An end sent by the page does not.
    if (ended && generation) debug_log(app, std::string(gesture_name(gesture)) + " ended: button released");
}

// The loop stops once a poll reports the gesture stale, missing its start record, or ended by a
// button release.
void resize_thread(App& app, CalGesture gesture, uint64_t generation, uint64_t window_id, double scale,
                   IntPoint origin) {
    for (;;) {
        std::this_thread::sleep_for(kPollInterval);
        if (!cal_resize_poll(app, gesture, generation, window_id, scale, origin)) return;
    }
}

void chip_drag_thread(App& app, uint64_t generation, uint64_t ghost_id, ChipFrame frame, double scale) {
    IntPoint cursor = cursor_position();
    for (;;) {
        std::this_thread::sleep_for(kPollInterval);
        // A newer chip drag owns the ghost now.
        if (generation_of(CalGesture::Chip).load() != generation) return;
        // The cursor is read before the button test, so the drop uses the position seen at
        // release.
        cursor = cursor_position();
        if (!left_button_down()) break;
        // Placing the ghost at cursor minus grab offset keeps the grab point under the pointer.
        const int32_t x = sub_i32(cursor.x, frame.grab_x);
        const int32_t y = sub_i32(cursor.y, frame.grab_y);
        post_for_gesture(app, CalGesture::Chip, generation, [ghost_id, x, y] { move_window_to(ghost_id, x, y); });
    }
    // The drop opens the post-it without a generation check. If one is already open,
    // open_cal_postit only focuses it.
    const LogicalPoint drop = chip_drop_point(cursor, frame, scale);
    app.shell->post_to_main([&app, drop] { open_cal_postit(app, drop.x, drop.y); });
    std::this_thread::sleep_for(kGhostLinger);
    // The hide is tied to this generation. A chip drag started during the linger keeps its ghost
    // shown.
    post_for_gesture(app, CalGesture::Chip, generation, [&app] {
        if (auto ghost = app.shell->find_window(window_label(WindowKind::Ghost))) app.shell->hide_window(*ghost);
    });
}

}  // namespace

// --- Pure geometry ------------------------------------------------------------------

double clamp_cal_size(double size, double lo, double hi) {
    // NaN maps to lo instead of passing on to the comparisons.
    if (std::isnan(size)) return lo;
    return min_f(max_f(size, lo), hi);
}

// Cursor travel is in physical pixels and is divided by the scale to get logical units. For
// example, start 300, travel 50 and scale 2 give 325 before clamping. A scale of zero or below
// counts as 1.
double resized_cal_size(double start, int32_t cursor_travel, double scale, double lo, double hi) {
    const double s = scale > 0 ? scale : 1.0;
    return min_f(max_f(start + static_cast<double>(cursor_travel) / s, lo), hi);
}

// With work {0, 0, 3840, 2160} and a usable scale of 2, the result is x = 1920 / 2 - 180 = 780 and
// y = 540 / 2 = 270.
LogicalPoint default_cal_position(const IntRect& work, double scale) {
    const double s = usable_scale(scale);
    return LogicalPoint{(work.x + work.w * 0.5) / s - kDefaultLeftOfCentre, (work.y + work.h * 0.25) / s};
}

// The frame is in physical pixels, grabbed at its horizontal centre. For example, 300 x 200 at
// scale 1.5 gives w = 450, h = 300, grab_x = 225 and grab_y = 36.
ChipFrame chip_frame(double cal_width, double cal_height, double scale) {
    ChipFrame frame;
    frame.w = trunc_i32(cal_width * scale);
    frame.h = trunc_i32(cal_height * scale);
    frame.grab_x = frame.w / 2;
    frame.grab_y = trunc_i32(kChipGrabDepth * scale);
    return frame;
}

// This undoes the ghost placement, so the post-it opens where the ghost's top-left corner was, in
// logical units.
LogicalPoint chip_drop_point(IntPoint cursor, const ChipFrame& frame, double scale) {
    const double s = usable_scale(scale);
    return LogicalPoint{sub_i32(cursor.x, frame.grab_x) / s, sub_i32(cursor.y, frame.grab_y) / s};
}

// The window is built hidden. open_cal_postit shows and focuses it only after the build succeeds.
// The theme script runs before the mac-class script.
WindowSpec cal_window_spec(LogicalPoint position, double width, double height, bool light) {
    WindowSpec spec;
    spec.label = std::string(cal_label());
    spec.page = "calendar.html";
    spec.title = "달력";
    spec.width = round_i32(clamp_cal_size(width, kCalMinWidth, kCalMaxWidth));
    spec.height = round_i32(clamp_cal_size(height, kCalMinHeight, kCalMaxHeight));
    spec.min_width = static_cast<int>(kCalMinWidth);
    spec.min_height = static_cast<int>(kCalMinHeight);
    spec.max_width = static_cast<int>(kCalMaxWidth);
    spec.max_height = static_cast<int>(kCalMaxHeight);
    spec.logical_position = IntPoint{round_i32(position.x), round_i32(position.y)};
    spec.visible = false;
    spec.focused = true;
    spec.decorations = false;
    spec.resizable = true;
    spec.always_on_top = true;
    spec.skip_taskbar = false;
    spec.transparent = true;
    spec.init_scripts = {theme_boot_script(light) + std::string(kMacClassScript)};
    return spec;
}

// --- Windows ----------------------------------------------------------------------------

void open_cal_postit(App& app, std::optional<double> x, std::optional<double> y) {
    // If a post-it is already open, it is only focused and nothing is built.
    if (!app.shell || focus_if_open(app, cal_label())) return;
    Shell& shell = *app.shell;
    // Both coordinates are needed for an explicit place. Otherwise the work area nearest the main
    // window's centre is used, and without a main window the fallback position is used.
    LogicalPoint position = kCalFallbackPosition;
    if (x && y) {
        position = LogicalPoint{*x, *y};
    } else if (auto main = shell.find_window(window_label(WindowKind::Main))) {
        // An unknown outer rect counts as an empty rect at the origin, so the monitor nearest (0,
        // 0) is chosen.
        const IntRect outer = shell.outer_rect(*main).value_or(IntRect{});
        const double scale = shell.scale_factor(*main).value_or(1.0);
        position = default_cal_position(nearest_monitor(add_i32(outer.x, outer.w / 2), add_i32(outer.y, outer.h / 2)),
                                        scale);
    }
    const auto [width, height] =
        with_state(app, [](AppState& s) { return std::make_pair(s.settings.calWidth, s.settings.calHeight); });
    const bool light = is_light_theme(app);
    if (!shell.build_window(cal_window_spec(position, width, height, light))) {
        debug_log(app, "창을 만들지 못함: " + std::string(cal_label()));
        return;
    }
    if (auto built = shell.find_window(cal_label())) {
        shell.show_window(*built);
        shell.focus_window(*built);
    }
}

// --- Gestures ------------------------------------------------------------------------------

uint64_t cal_gesture_generation(CalGesture gesture) { return generation_of(gesture).load(); }

int cal_threads_running() { return g_threads_running.load(); }

bool cal_resize_poll(App& app, CalGesture gesture, uint64_t generation, uint64_t window_id, double scale,
                     IntPoint origin) {
    // A copy taken under the lock, so that the pointer queries below run without holding it.
    struct Copy {
        bool current = false;
        std::optional<ResizeStart> start;
        double other_size = 0.0;
        double lo = 0.0, hi = 0.0;
    };
    const Copy copy = with_state(app, [&](AppState& s) {
        ResizeFields f = resize_fields(s, gesture);
        return Copy{gesture_current(s, gesture, generation), f.start, f.other_size, f.lo, f.hi};
    });
    if (!copy.current || !copy.start) return false;
    // Releasing the button ends the gesture with this generation, so a gesture already replaced or
    // ended is left alone.
    if (!left_button_down()) {
        finish_resize(app, gesture, generation);
        return false;
    }
    const IntPoint cursor = cursor_position();
    // For example, with a start cursor x of 1000, a current x of 1060, scale 2 and a start size of
    // 300, the width becomes 330.
    const int32_t travel = gesture == CalGesture::Width ? sub_i32(cursor.x, copy.start->cursor.x)
                                                        : sub_i32(cursor.y, copy.start->cursor.y);
    const double size = resized_cal_size(copy.start->size, travel, scale, copy.lo, copy.hi);
    // The check is repeated because an end may have arrived since the copy was taken.
    with_state(app, [&](AppState& s) {
        if (gesture_current(s, gesture, generation)) resize_fields(s, gesture).size = size;
    });
    const double s = scale > 0 ? scale : 1.0;
    const double width = gesture == CalGesture::Width ? size : copy.other_size;
    const double height = gesture == CalGesture::Width ? copy.other_size : size;
    // The top-left stays at the origin captured at the start. Only the size follows the pointer.
    const int32_t w = trunc_i32(width * s);
    const int32_t h = trunc_i32(height * s);
    post_for_gesture(app, gesture, generation,
                     [window_id, origin, w, h] { set_window_bounds(window_id, origin.x, origin.y, w, h); });
    return true;
}

void cal_resize_start(App& app, CalGesture gesture) {
    Shell& shell = *app.shell;
    auto window = shell.find_window(cal_label());
    if (!window) return;
    const uint64_t id = register_window_handle(app, *window);
    const double scale = shell.scale_factor(*window).value_or(1.0);
    const IntPoint cursor = cursor_position();
    const std::optional<IntRect> outer = window_outer_rect(id);
    // Without an outer rect, the cursor position stands in as the fixed corner.
    const IntPoint origin = outer ? IntPoint{outer->x, outer->y} : cursor;
    const uint64_t generation = with_state(app, [&](AppState& s) {
        ResizeFields f = resize_fields(s, gesture);
        f.active = true;
        // The start size is clamped, so a stored size outside the range does not make the first
        // move jump by the excess.
        f.start = ResizeStart{cursor, clamp_cal_size(f.size, f.lo, f.hi)};
        // fetch_add returns the old value, so + 1 is the generation the new thread carries. Any
        // thread already running this gesture stops at its next poll.
        return generation_of(gesture).fetch_add(1) + 1;
    });
    debug_log(app, std::string(gesture_name(gesture)) + "_start");
    start_counted_thread(gesture == CalGesture::Width ? "cal_width_thread" : "cal_height_thread", g_threads_running,
                         [&app, gesture, generation, id, scale, origin] {
                             resize_thread(app, gesture, generation, id, scale, origin);
                         });
}

// Without a generation, the end applies to whichever gesture of this kind is current.
void cal_resize_end(App& app, CalGesture gesture) { finish_resize(app, gesture, std::nullopt); }

void cal_peel_start(App& app) {
    Shell& shell = *app.shell;
    const auto [width, height] =
        with_state(app, [](AppState& s) { return std::make_pair(s.settings.calWidth, s.settings.calHeight); });
    double scale = 1.0;
    // The chip frame uses the main window's scale, or 1 when there is none.
    if (auto main = shell.find_window(window_label(WindowKind::Main))) scale = shell.scale_factor(*main).value_or(1.0);
    ensure_ghost_window(app);
    auto ghost = shell.find_window(window_label(WindowKind::Ghost));
    if (!ghost) return;
    const uint64_t ghost_id = register_window_handle(app, *ghost);
    const IntPoint cursor = cursor_position();
    const ChipFrame frame = chip_frame(width, height, scale);
    set_window_bounds(ghost_id, sub_i32(cursor.x, frame.grab_x), sub_i32(cursor.y, frame.grab_y), frame.w, frame.h);
    shell.show_window(*ghost);
    // The generation is bumped only after the ghost is shown. Any earlier chip thread exits at its
    // next check and no longer moves or hides it.
    const uint64_t generation = generation_of(CalGesture::Chip).fetch_add(1) + 1;
    debug_log(app, "cal_peel_start");
    start_counted_thread("cal_chip_drag_thread", g_threads_running, [&app, generation, ghost_id, frame, scale] {
        chip_drag_thread(app, generation, ghost_id, frame, scale);
    });
}

void register_calendar_commands() {
    // Tells the pages that calendar data changed.
    register_command("cal_broadcast", answering_null([](App& app) { app.shell->send_event("cal:changed", nullptr); }));
    register_command("calpostit_open", [](App& app, CommandCall& call, const Args& args) {
        const std::optional<double> x = args.optional_number("x");
        const std::optional<double> y = args.optional_number("y");
        std::shared_ptr<Reply> reply = call.reply;
        // Built from the main loop, not from inside the calling page's message.
        app.shell->post_to_main([&app, reply, x, y] {
            open_cal_postit(app, x, y);
            reply->resolve(nullptr);
        });
    });
    register_command("calpostit_focus", [](App& app, CommandCall& call, const Args&) {
        // The reply answers whether an open post-it was found and focused.
        call.reply->resolve(focus_if_open(app, cal_label()));
    });
    register_command("cal_peel_start", answering_null([](App& app) { cal_peel_start(app); }));
    register_command("cal_resize_start", answering_null([](App& app) { cal_resize_start(app, CalGesture::Width); }));
    register_command("cal_resize_end", answering_null([](App& app) { cal_resize_end(app, CalGesture::Width); }));
    register_command("cal_span_resize_start",
                     answering_null([](App& app) { cal_resize_start(app, CalGesture::Height); }));
    register_command("cal_span_resize_end", answering_null([](App& app) { cal_resize_end(app, CalGesture::Height); }));
}

}  // namespace pelbo
