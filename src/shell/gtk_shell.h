// The desktop shell over GTK 3, WebKitGTK 4.1 and X11: web-view windows by
// label, the two page schemes, the command channel, events to the pages, the
// main-thread queue and the pointer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/shell.h"
#include "shell/gobject_ptr.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace pelbo {

struct App;
class SentBytes;

class GtkShell final : public Shell {
public:
    // Call on the main thread after gtk_init.
    explicit GtkShell(App& app);
    ~GtkShell() override;

    std::optional<WindowHandle> find_window(std::string_view label) override;
    bool build_window(const WindowSpec& spec) override;
    void show_window(const WindowHandle& w) override;
    void hide_window(const WindowHandle& w) override;
    void focus_window(const WindowHandle& w) override;
    void close_window(const WindowHandle& w) override;
    bool watch_window(const WindowHandle& w, std::function<void(const WindowEvent&)> watcher) override;
    void after_page_load(const WindowHandle& w, std::chrono::milliseconds delay,
                         std::function<void()> work) override;
    void set_always_on_top(const WindowHandle& w, bool on) override;
    void set_ignore_cursor_events(const WindowHandle& w, bool ignore) override;
    void set_position(const WindowHandle& w, IntPoint physical) override;
    void set_size(const WindowHandle& w, int32_t physical_w, int32_t physical_h) override;
    void set_bounds(const WindowHandle& w, IntRect physical) override;
    std::optional<IntRect> outer_rect(const WindowHandle& w) override;
    std::optional<double> scale_factor(const WindowHandle& w) override;
    std::optional<bool> is_visible(const WindowHandle& w) override;
    std::optional<IntRect> known_outer_rect(const WindowHandle& w) override;
    void set_drawn_region(const WindowHandle& w, const std::vector<IntRect>& physical) override;
    bool undrawn_parts_hidden() override;
    void choose_file(const std::optional<WindowHandle>& parent, const FileDialogSpec& spec,
                     std::function<void(std::optional<std::string>)> done) override;
    void show_message(const std::optional<WindowHandle>& parent, const MessageDialogSpec& spec,
                      std::function<void(bool)> done) override;
    void read_clipboard_image(std::function<void(std::optional<ClipboardImage>)> done) override;
    bool open_with_system(const std::string& uri) override;
    void send_event(std::string_view name, const json& payload) override;
    void post_to_main(std::function<void()> work) override;
    void end_event_loop() override;
    std::optional<IntPoint> cursor_position() override;
    bool left_button_down() override;
    bool watch_pointer_activity() override;
    PointerWait wait_pointer_activity(std::chrono::milliseconds timeout) override;
    void wake_pointer_wait() override;
    std::vector<MonitorInfo> monitors() override;

    // True on the thread that runs the GTK main loop.
    static bool on_main_thread();

    struct Window;  // defined in shell_window.h

    // The open window that shows `view`, or null. Main thread only.
    Window* window_of_view(WebKitWebView* view) const;
    // Byte arguments the pages sent ahead of their commands. Main thread only.
    SentBytes& sent_bytes() { return *sent_bytes_; }

private:
    // Runs a query on the main thread and waits for its answer.
    template <typename T>
    T on_main(std::function<T()> query);
    // Runs a setter on the main thread, at once when already there.
    void apply_on_main(std::function<void()> work);
    Window* window_for(const WindowHandle& w);  // main thread only
    void drain_queue();
    void forget_window(Window* window);
    // The view of a window still open, which a new view shares its web
    // process with; null when no window is open.
    WebKitWebView* live_view() const;

    App& app_;
    std::mutex queue_mutex_;
    std::deque<std::function<void()>> queue_;
    bool drain_scheduled_ = false;
    std::atomic<bool> ending_{false};

    // Main thread only.
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
    uint64_t next_instance_ = 0;
    g_object_ptr<WebKitWebContext> web_context_;
    std::unique_ptr<SentBytes> sent_bytes_;

    // Copies for worker threads of the window table: label -> instance and
    // the outer rectangle from the latest configure event (physical).
    struct Known {
        uint64_t instance = 0;
        std::optional<IntRect> rect;
    };
    std::mutex index_mutex_;
    std::map<std::string, Known, std::less<>> index_;

public:
    void remember_rect(const Window* window, IntRect rect);  // main thread
};

}  // namespace pelbo
