/*
 * Manages floating note windows, one per memo, each labelled from the memo's id. postit_open posts
 * open_note to the main loop, which stores the memo in state.postit_memos, builds the window at a
 * cascaded place or at a remembered position that still reaches a monitor, and watches the window.
 * Move events write x/y back into the stored memo and go to the main page; a Destroyed event
 * erases the memo and rebroadcasts the id list. Note pages read and merge-edit only their own
 * memo, found from the caller. flush_notes_then asks open notes to hand over unsent text and runs
 * a continuation once all have answered or a timer fires.
 */
#include "windows/postit.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "core/app.h"
#include "core/debug_log.h"
#include "core/fault.h"
#include "core/router.h"
#include "core/window_kinds.h"

namespace pelbo {
namespace {

// Larger than any screen: a size beyond it is a damaged record, not a wish.
constexpr int kNoteMaxSide = 8192;

// Events meant for the main page are sent only when this finds the main window.
bool main_window_exists(App& app) { return app.shell->find_window(window_label(WindowKind::Main)).has_value(); }

// A missing or non-numeric side gives the fallback unclamped. A number is rounded, then clamped to
// minimum..8192, so 10000.4 gives 8192 and anything below the minimum gives the minimum.
int side_of(const json& memo, const char* key, int fallback, int minimum) {
    const auto it = memo.find(key);
    if (it == memo.end() || !it->is_number()) return fallback;
    return std::clamp(round_i32(it->get<double>()), minimum, kNoteMaxSide);
}

// Only integer JSON numbers count: 12.5 or a string gives nullopt. Unsigned values above the int64
// maximum are refused, and the rest saturate to int32, so 5000000000 gives 2147483647.
std::optional<int32_t> coordinate_of(const json& memo, const char* key) {
    const auto it = memo.find(key);
    if (it == memo.end()) return std::nullopt;
    int64_t v = 0;
    if (it->is_number_unsigned()) {
        const uint64_t u = it->get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        v = static_cast<int64_t>(u);
    } else if (it->is_number_integer()) {
        v = it->get<int64_t>();
    } else {
        return std::nullopt;
    }
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The notes a quit still waits for, and what runs once they answered.
struct NoteFlush {
    std::mutex mutex;
    std::set<std::string> waiting;
    std::function<void()> then;
    // Incremented by each flush_notes_then that has to wait. A timer carries its round, so a timer
    // left over from an earlier flush does nothing.
    uint64_t round = 0;
};

// A function-local static, created on first use and shared by every thread that touches the flush.
NoteFlush& note_flush() {
    static NoteFlush flush;
    return flush;
}

// The note `id` handed over its text (or went): run `then` when it was the
// last one waited for.
void note_flushed(const std::string& id) {
    std::function<void()> then;
    {
        NoteFlush& flush = note_flush();
        std::lock_guard<std::mutex> lock(flush.mutex);
        // Nothing happens when no flush is pending, when this id was not waited for (so a
        // duplicate answer is ignored), or when other notes still owe an answer.
        if (!flush.then || flush.waiting.erase(id) == 0 || !flush.waiting.empty()) return;
        // The continuation is moved out and cleared under the lock but run after it. This makes it
        // run only once, and lets it start a new flush without blocking on this non-recursive
        // mutex.
        then = std::move(flush.then);
        flush.then = nullptr;
    }
    then();
}

void note_flush_timed_out(App& app, uint64_t round) {
    std::function<void()> then;
    {
        NoteFlush& flush = note_flush();
        std::lock_guard<std::mutex> lock(flush.mutex);
        // The flush is skipped when every note answered before the timer, since then is already
        // cleared, or when a newer round has replaced this one.
        if (flush.round != round || !flush.then) return;
        debug_log(app, "메모 창 " + std::to_string(flush.waiting.size()) + "개가 답하지 않음: 기다리지 않고 종료");
        flush.waiting.clear();
        then = std::move(flush.then);
        flush.then = nullptr;
    }
    then();
}

void broadcast_postit_list(App& app) {
    // The ids are copied under with_state and sent after it returns.
    json ids = with_state(app, [](AppState& state) {
        json list = json::array();
        for (const auto& [id, memo] : state.postit_memos) list.push_back(id);
        return list;
    });
    if (main_window_exists(app)) app.shell->send_event("postit:list", ids);
}

// Window events of one note: moves update the working copy and reach the main
// page; the window's end removes the note.
void relay_note_window_event(App& app, const std::string& id, const WindowEvent& event) {
    // A move is written back only while the memo is still stored as an object. The main page still
    // gets the move either way.
    if (event.kind == WindowEvent::Kind::Moved) {
        with_state(app, [&](AppState& state) {
            auto it = state.postit_memos.find(id);
            if (it != state.postit_memos.end() && it->second.is_object()) {
                it->second["x"] = event.position.x;
                it->second["y"] = event.position.y;
            }
        });
        if (main_window_exists(app))
            app.shell->send_event("postit:edited", json{{"id", id}, {"x", event.position.x}, {"y", event.position.y}});
        return;
    }
    if (event.kind != WindowEvent::Kind::Destroyed) return;
    // The memo is erased before note_flushed, so a note that closes during a quit counts as having
    // answered. Then the shorter list and the closed id go to the main page.
    with_state(app, [&](AppState& state) { state.postit_memos.erase(id); });
    note_flushed(id);
    broadcast_postit_list(app);
    if (main_window_exists(app)) app.shell->send_event("postit:closed", id);
}

// The first note's place: beside the main window's monitor, or a fixed
// point without a main window.
LogicalPoint first_note_place(App& app, int width) {
    // Without a main window the place is a fixed point. Otherwise the monitor is the one nearest
    // the centre of the main window's outer rect, or the one nearest (0, 0) when that rect is
    // unknown.
    auto main = app.shell->find_window(window_label(WindowKind::Main));
    if (!main) return LogicalPoint{300.0, 200.0};
    const IntRect outer = app.shell->outer_rect(*main).value_or(IntRect{});
    const double scale = app.shell->scale_factor(*main).value_or(1.0);
    const IntRect area = nearest_monitor(add_i32(outer.x, outer.w / 2), add_i32(outer.y, outer.h / 2));
    return first_note_position(area, scale, width);
}

// Gives 1.0 without a main window; otherwise usable_scale of the reported scale, with 1.0 when
// none is reported.
double main_scale(App& app) {
    auto main = app.shell->find_window(window_label(WindowKind::Main));
    return main ? usable_scale(app.shell->scale_factor(*main).value_or(1.0)) : 1.0;
}

void postit_open(App& app, CommandCall& call, const Args& args) {
    std::shared_ptr<Reply> reply = call.reply;
    if (!app.shell) {
        reply->resolve(nullptr);
        return;
    }
    // The init-capture copies the memo into the task, so the task does not depend on args after
    // the command returns. The reply resolves only after open_note has run.
    app.shell->post_to_main([&app, reply, memo = args.any("memo")] {
        open_note(app, memo);
        reply->resolve(nullptr);
    });
}

void postit_get_data(App& app, CommandCall& call, const Args&) {
    // The id comes from the calling window. A caller that is not a note, or whose memo is no
    // longer stored, gets null.
    const auto id = note_id_of(call.caller);
    if (!id) {
        call.reply->resolve(nullptr);
        return;
    }
    json memo = with_state(app, [&](AppState& state) {
        auto it = state.postit_memos.find(std::string(*id));
        return it == state.postit_memos.end() ? json(nullptr) : it->second;
    });
    call.reply->resolve(std::move(memo));
}

void postit_edit(App& app, CommandCall& call, const Args& args) {
    const json& data = args.any("data");
    // A note edits its own memo and no other: anything else is dropped unsent.
    const auto own = note_id_of(call.caller);
    const auto id = data.is_object() ? data.find("id") : data.end();
    if (!own || !data.is_object() || id == data.end() || !id->is_string() || id->get_ref<const std::string&>() != *own) {
        call.reply->resolve(nullptr);
        return;
    }
    with_state(app, [&](AppState& state) {
        auto it = state.postit_memos.find(std::string(*own));
        if (it == state.postit_memos.end() || !it->second.is_object()) return;
        // A shallow merge: each top-level key in data replaces the stored value, and keys absent
        // from data are kept.
        for (const auto& [key, value] : data.items()) it->second[key] = value;
    });
    // The main page receives data as sent, even when no stored memo matched.
    if (app.shell && main_window_exists(app)) app.shell->send_event("postit:edited", data);
    call.reply->resolve(nullptr);
}

void postit_close_id(App& app, CommandCall& call, const Args& args) {
    // The note's page unloads first and hands over what it has not sent yet.
    if (app.shell)
        if (auto window = app.shell->find_window(note_label(args.text("id"))))
            app.shell->close_window(*window);
    // The reply resolves at once. The memo is erased later, when the window's Destroyed event
    // reaches relay_note_window_event.
    call.reply->resolve(nullptr);
}

void postit_flushed(App&, CommandCall& call, const Args&) {
    if (const auto id = note_id_of(call.caller)) note_flushed(std::string(*id));
    call.reply->resolve(nullptr);
}

}  // namespace

// Only memos whose window is still open are waited for; with none, then runs at once on the
// calling thread. Otherwise the new waiting set, continuation and round replace any pending ones,
// so an earlier continuation is dropped without running.
void flush_notes_then(App& app, std::function<void()> then) {
    std::vector<std::string> ids = with_state(app, [](AppState& state) {
        std::vector<std::string> list;
        for (const auto& [id, memo] : state.postit_memos) list.push_back(id);
        return list;
    });
    std::set<std::string> open;
    for (const auto& id : ids)
        if (app.shell->find_window(note_label(id))) open.insert(id);
    if (open.empty()) {
        then();
        return;
    }
    uint64_t round = 0;
    {
        NoteFlush& flush = note_flush();
        std::lock_guard<std::mutex> lock(flush.mutex);
        flush.waiting = std::move(open);
        flush.then = std::move(then);
        round = ++flush.round;
    }
    // Notes answer through postit_flushed or by closing; either answer reaches note_flushed.
    app.shell->send_event("postit:flush", nullptr);
    // The timer thread only sleeps and posts. The timeout itself runs on the main loop, where the
    // round check decides whether it still applies.
    start_detached_thread("note flush timer", [&app, round] {
        std::this_thread::sleep_for(kNoteFlushWait);
        app.shell->post_to_main([&app, round] { note_flush_timed_out(app, round); });
    });
}

NoteSize note_size_of(const json& memo) {
    // A non-object memo gets a default-constructed NoteSize.
    if (!memo.is_object()) return NoteSize{};
    return NoteSize{side_of(memo, "width", kNoteDefaultWidth, kNoteMinWidth),
                    side_of(memo, "height", kNoteDefaultHeight, kNoteMinHeight)};
}

std::optional<IntPoint> remembered_note_position(const json& memo) {
    if (!memo.is_object()) return std::nullopt;
    const auto x = coordinate_of(memo, "x");
    const auto y = coordinate_of(memo, "y");
    if (!x || !y) return std::nullopt;
    return IntPoint{*x, *y};
}

LogicalPoint first_note_position(const IntRect& area, double scale, double width) {
    // Centred across the area and a third of the way down it. Example: area x=0, w=1920, h=1080 at
    // scale 2 with width 260 gives x=960/2-130=350 and y=360/2=180.
    const double s = usable_scale(scale);
    return LogicalPoint{(area.x + area.w / 2.0) / s - width / 2.0, (area.y + area.h / 3.0) / s};
}

LogicalPoint cascaded(LogicalPoint first, size_t open_notes) {
    // The offset grows on both axes with the count of memos stored before this one, so the first
    // note sits at the first place itself and the third is 2 x kNoteCascadeStep down and right.
    const double step = kNoteCascadeStep * static_cast<double>(open_notes);
    return LogicalPoint{first.x + step, first.y + step};
}

// An empty monitor list counts as reachable. A side of zero or less counts as 1 for the note and 0
// for a monitor, and edges that only touch do not overlap: a note at x=1920 misses a monitor
// spanning 0..1920. The sums use 64 bits.
bool reaches_a_monitor(const IntRect& rect, const std::vector<MonitorInfo>& monitors) {
    if (monitors.empty()) return true;
    const int64_t x0 = rect.x, y0 = rect.y, x1 = x0 + std::max(rect.w, 1), y1 = y0 + std::max(rect.h, 1);
    return std::any_of(monitors.begin(), monitors.end(), [&](const MonitorInfo& m) {
        const int64_t mx0 = m.bounds.x, my0 = m.bounds.y;
        const int64_t mx1 = mx0 + std::max(m.bounds.w, 0), my1 = my0 + std::max(m.bounds.h, 0);
        return x0 < mx1 && mx0 < x1 && y0 < my1 && my0 < y1;
    });
}

// Built hidden and unfocused, always on top and transparent; open_note moves, shows and focuses it
// afterwards.
WindowSpec note_window_spec(const std::string& label, NoteSize size, LogicalPoint position) {
    WindowSpec spec;
    spec.label = label;
    spec.page = "postit.html";
    spec.title = "메모";
    spec.width = size.width;
    spec.height = size.height;
    spec.min_width = kNoteMinWidth;
    spec.min_height = kNoteMinHeight;
    spec.logical_position = IntPoint{round_i32(position.x), round_i32(position.y)};
    spec.visible = false;
    spec.focused = false;
    spec.decorations = false;
    spec.resizable = true;
    spec.always_on_top = true;
    spec.skip_taskbar = false;
    spec.transparent = true;
    return spec;
}

void open_note(App& app, const json& memo) {
    if (!app.shell || !memo.is_object()) return;
    const auto id_it = memo.find("id");
    if (id_it == memo.end() || !id_it->is_string()) return;
    const std::string id = id_it->get<std::string>();
    const std::string label = note_label(id);
    // An open note is only raised; the memo passed in does not replace the stored one.
    if (focus_if_open(app, label)) return;

    const NoteSize size = note_size_of(memo);
    // The count is taken before this memo is stored, and it feeds the cascade.
    const size_t open_notes = with_state(app, [&](AppState& state) {
        const size_t n = state.postit_memos.size();
        state.postit_memos[id] = memo;
        return n;
    });
    const LogicalPoint place = cascaded(first_note_place(app, size.width), open_notes);

    Shell& shell = *app.shell;
    // After a failed build or when the window cannot be found, the list is still broadcast, and
    // the memo stored above stays in state.
    if (!shell.build_window(note_window_spec(label, size, place))) {
        debug_log(app, "창을 만들지 못함: " + label);
        broadcast_postit_list(app);
        return;
    }
    auto window = shell.find_window(label);
    if (!window) {
        broadcast_postit_list(app);
        return;
    }
    // A remembered place wholly off every monitor (the monitors changed since)
    // would leave the note where nobody can reach it: keep the cascade then.
    if (auto at = remembered_note_position(memo)) {
        // The remembered position is used only if a rect of the note's size at the main window's
        // scale still overlaps some monitor.
        const double scale = main_scale(app);
        const IntRect rect{at->x, at->y, round_i32(size.width * scale), round_i32(size.height * scale)};
        if (reaches_a_monitor(rect, shell.monitors())) shell.set_position(*window, *at);
    }
    shell.show_window(*window);
    shell.focus_window(*window);
    // If the window cannot be watched, it is handled as destroyed at once: the memo is erased and
    // the list and the closed id go out. Otherwise the list is broadcast with the new id.
    const bool watched = shell.watch_window(*window, [&app, id](const WindowEvent& event) {
        relay_note_window_event(app, id, event);
    });
    if (!watched) relay_note_window_event(app, id, WindowEvent{WindowEvent::Kind::Destroyed, {}});
    else broadcast_postit_list(app);
}

// postit_get_data, postit_edit and postit_flushed act only for a caller that is a note window.
void register_postit_commands() {
    register_command("postit_open", postit_open);
    register_command("postit_get_data", postit_get_data);
    register_command("postit_edit", postit_edit);
    register_command("postit_close_id", postit_close_id);
    register_command("postit_flushed", postit_flushed);
}

}  // namespace pelbo
