// What the native logic needs of the desktop shell: windows by label, events to
// the pages, main-thread posting and the pointer and monitors. The GTK shell in
// src/shell implements it; tests use a fake.
//
// Threads: every call may come from any thread. Setters called off the main
// thread are forwarded to the main loop without waiting; queries wait for the
// main thread's answer, so never call a query while holding the state lock.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_state.h"

namespace pelbo {

using json = nlohmann::json;

// A window as the registry keeps it: its label and the serial of the window
// instance, so that a handle of a closed window never reaches a newer window
// with the same label.
struct WindowHandle {
    std::string label;
    uint64_t instance = 0;
    bool operator==(const WindowHandle&) const = default;
};

// How a web-view window is built. Sizes are logical pixels.
struct WindowSpec {
    std::string label;
    std::string page;  // an embedded page, e.g. "ghost.html"
    std::string title;
    std::optional<int> width;
    std::optional<int> height;
    bool visible = false;
    bool focused = false;
    bool decorations = false;
    bool resizable = false;
    bool always_on_top = true;
    bool skip_taskbar = true;
    bool transparent = true;
    // Smallest size the user may resize to, logical pixels.
    std::optional<int> min_width;
    std::optional<int> min_height;
    // Largest size the user may resize to, logical pixels.
    std::optional<int> max_width;
    std::optional<int> max_height;
    // Where the window first appears (top-left, logical pixels); none lets
    // the window manager place it.
    std::optional<IntPoint> logical_position;
    // Opaque colour ("#RRGGBB") of the window and its web view until the page
    // paints; ignored for transparent windows.
    std::optional<std::string> background;
    // Scripts run at document start, before the page's own scripts.
    std::vector<std::string> init_scripts;
    // The web view composites only what changed in a frame, not the whole
    // window (for a window that repaints often while it is large).
    bool composite_changes_only = false;
};

// What the window system reports about a window to a watcher.
struct WindowEvent {
    // KeepAboveLost: the window left the always-on-top layer (the window
    // manager or the user took it out, or it was set so).
    enum class Kind { Moved, KeepAboveLost, Destroyed };
    Kind kind = Kind::Moved;
    IntPoint position;  // Moved: the new top-left, physical pixels
};

// A file dialog: open (choose an existing file) or save.
struct FileDialogSpec {
    std::string title;
    bool save = false;
    std::string suggested_name;  // save dialogs only
    // Filters as (name, patterns), e.g. {"이미지", {"*.png", "*.jpg"}}; none = any file.
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
};

// A message dialog of the information kind: OK alone, or OK and Cancel.
struct MessageDialogSpec {
    std::string title;
    std::string text;
    bool with_cancel = false;
};

// A picture offered on the clipboard, as its owner gave it.
struct ClipboardImage {
    std::string type;  // e.g. "image/png"
    std::vector<uint8_t> bytes;
};

// A monitor in physical pixels, with its scale factor.
struct MonitorInfo {
    IntRect bounds;
    IntRect work_area;
    double scale = 1.0;
};

// Why a wait for pointer activity ended.
enum class PointerWait { Activity, Woken, Timeout };

class Shell {
public:
    virtual ~Shell() = default;

    // Windows.
    virtual std::optional<WindowHandle> find_window(std::string_view label) = 0;
    virtual bool build_window(const WindowSpec& spec) = 0;
    virtual void show_window(const WindowHandle& w) = 0;
    virtual void hide_window(const WindowHandle& w) = 0;
    // Raises the window and gives it the keyboard focus.
    virtual void focus_window(const WindowHandle& w) = 0;
    // Asks the window's page to unload (its unload handlers still run and
    // their commands still arrive), then destroys the window.
    virtual void close_window(const WindowHandle& w) = 0;
    // Calls `watcher` on the main thread for each move of the window, each
    // loss of its always-on-top state, and once when it is destroyed (after it can no longer be found by label).
    // False when the window is already gone.
    virtual bool watch_window(const WindowHandle& w, std::function<void(const WindowEvent&)> watcher) = 0;
    // Runs `work` on the main thread `delay` after the window's page has
    // finished loading (after that delay from now when it has already, or
    // when the window is gone). A shell that cannot tell runs it at once.
    virtual void after_page_load(const WindowHandle& w, std::chrono::milliseconds delay,
                                 std::function<void()> work) {
        (void)w;
        (void)delay;
        work();
    }
    virtual void set_always_on_top(const WindowHandle& w, bool on) = 0;
    virtual void set_ignore_cursor_events(const WindowHandle& w, bool ignore) = 0;
    virtual void set_position(const WindowHandle& w, IntPoint physical) = 0;
    virtual void set_size(const WindowHandle& w, int32_t physical_w, int32_t physical_h) = 0;
    virtual void set_bounds(const WindowHandle& w, IntRect physical) = 0;
    virtual std::optional<IntRect> outer_rect(const WindowHandle& w) = 0;  // physical
    virtual std::optional<double> scale_factor(const WindowHandle& w) = 0;
    virtual std::optional<bool> is_visible(const WindowHandle& w) = 0;
    // The outer rectangle last reported by the window system (physical);
    // never waits for the main thread, so polls may call it at any rate.
    virtual std::optional<IntRect> known_outer_rect(const WindowHandle& w) = 0;
    // The parts of a transparent window that its page draws (physical pixels
    // from the window's top-left). Without a compositing manager the window
    // shows only these, since its transparent pixels would show black; with
    // one the whole window stays as it is.
    virtual void set_drawn_region(const WindowHandle& w, const std::vector<IntRect>& physical) = 0;
    // Whether a transparent window's undrawn parts show what lies behind
    // (a compositor blends them, or the drawn region's shape cuts them away).
    virtual bool undrawn_parts_hidden() { return false; }

    // Shows a file dialog above the window (none: no parent) without a nested
    // main loop; `done` runs on the main thread with the chosen path, or none.
    virtual void choose_file(const std::optional<WindowHandle>& parent, const FileDialogSpec& spec,
                             std::function<void(std::optional<std::string>)> done) = 0;

    // Shows a message dialog above the window (none: no parent) without a
    // nested main loop; `done` runs on the main thread with whether OK was
    // pressed (closing the dialog otherwise counts as Cancel).
    virtual void show_message(const std::optional<WindowHandle>& parent, const MessageDialogSpec& spec,
                              std::function<void(bool)> done) = 0;

    // Reads the picture the clipboard offers (PNG first, then JPEG, BMP and
    // any other image type) without waiting; `done` runs on the main thread
    // with its bytes, or none when it offers no picture.
    virtual void read_clipboard_image(std::function<void(std::optional<ClipboardImage>)> done) { done(std::nullopt); }

    // Opens an address (http, https, mailto, file) with the desktop's default
    // handler; false when it could not be handed over.
    virtual bool open_with_system(const std::string& uri) = 0;

    // Sends one event to every web view of every window; never waits for a page.
    virtual void send_event(std::string_view name, const json& payload) = 0;

    // Queues work for the main loop; the caller does not wait.
    virtual void post_to_main(std::function<void()> work) = 0;

    // Ends the event loop; the process then exits with code 0. Any thread;
    // later calls change nothing.
    virtual void end_event_loop() = 0;

    // Pointer and monitors, physical pixels.
    virtual std::optional<IntPoint> cursor_position() = 0;
    virtual bool left_button_down() = 0;

    // Pointer activity for the calling thread: after watch_pointer_activity()
    // answered true, wait_pointer_activity() sleeps until the pointer moves or
    // a button changes anywhere on the screen, wake_pointer_wait() is called
    // (from any thread), or the timeout passes (never, when it is negative).
    // A shell without such events answers false, and the caller polls.
    virtual bool watch_pointer_activity() { return false; }
    virtual PointerWait wait_pointer_activity(std::chrono::milliseconds timeout) {
        std::this_thread::sleep_for(timeout);
        return PointerWait::Timeout;
    }
    virtual void wake_pointer_wait() {}
    virtual std::vector<MonitorInfo> monitors() = 0;
};

}  // namespace pelbo
