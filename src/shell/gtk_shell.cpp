// The shell's window table and main-thread queue, and the window operations
// the native logic asks for.
#include "shell/gtk_shell.h"

#include <cmath>
#include <cstring>
#include <future>
#include <utility>

#include "core/app.h"
#include "core/debug_log.h"
#include "pages/page_global.h"
#include "pages/pages.h"
#include "shell/color_chooser.h"
#include "shell/command_channel.h"
#include "shell/navigation_policy.h"
#include "shell/page_schemes.h"
#include "shell/platform_error.h"
#include "shell/sent_bytes.h"
#include "shell/shell_window.h"
#include "shell/window_shape.h"
#include "shell/x11_pointer.h"
#include "shell/x11_wm_state.h"

namespace pelbo {

namespace {

// Set once by the constructor; on_main_thread compares against it, so the shell must be
// constructed on the thread that later runs gtk_main, or every query would be posted to a loop
// that never drains it.
GThread* g_main_thread = nullptr;

// Prefers the realized GdkWindow's factor, which follows the monitor the window is on, and falls
// back to the widget's own factor before realization.
int scale_of(GtkWidget* widget) {
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk) return gdk_window_get_scale_factor(gdk);
    return gtk_widget_get_scale_factor(widget);
}

// Physical -> logical for GTK's window calls; integer scale on X11.
int to_logical(int32_t physical, int scale) {
    // Scales of 0 or 1 pass coordinates through unchanged. Otherwise the result is rounded half
    // away from zero: 301 physical at scale 2 is 150.5 and becomes 151 logical.
    if (scale <= 1) return physical;
    double v = static_cast<double>(physical) / scale;
    return static_cast<int>(std::lround(v));
}

// WebKit's switch for compositing only the damaged parts of a frame. Off
// by default in WebKitGTK 2.50; on, a frame of the main page's long window
// during a length drag cost the web process about a quarter less CPU (each
// frame is composited by Mesa's software GL).
constexpr const char* kCompositeChangesOnly = "UseDamagingInformationForCompositing";

// Turns on the WebKit feature of this identifier; false if there is none.
bool enable_feature(WebKitSettings* settings, const char* identifier) {
    // Walks the full feature list and stops at the first identifier that matches exactly; the list
    // is released on both the found and the not-found path.
    WebKitFeatureList* all = webkit_settings_get_all_features();
    bool found = false;
    for (gsize i = 0; i < webkit_feature_list_get_length(all) && !found; ++i) {
        WebKitFeature* feature = webkit_feature_list_get(all, i);
        if (std::strcmp(webkit_feature_get_identifier(feature), identifier) != 0) continue;
        webkit_settings_set_feature_enabled(settings, feature, TRUE);
        found = true;
    }
    webkit_feature_list_unref(all);
    return found;
}

// An empty region makes the whole window transparent to the pointer, so clicks reach whatever lies
// below. A null region restores GTK's default of taking input everywhere.
void apply_input_shape(GtkShell::Window* w) {
    GdkWindow* gdk = gtk_widget_get_window(w->widget.get());
    if (!gdk) return;  // applied on realize
    if (w->ignore_input) {
        cairo_region_t* empty = cairo_region_create();
        gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
        cairo_region_destroy(empty);
    } else {
        gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
    }
}

// GTK keeps a window that is not resizable at least at its default size, so
// the default size moves with every resize.
void resize_to(GtkWidget* widget, int logical_w, int logical_h) {
    // Sizes of zero or less are raised to 1: a request of 0 x 40 becomes 1 x 40.
    logical_w = std::max(1, logical_w);
    logical_h = std::max(1, logical_h);
    gtk_window_set_default_size(GTK_WINDOW(widget), logical_w, logical_h);
    // A window built without a size would otherwise keep GTK's 200 x 200.
    if (!gtk_window_get_resizable(GTK_WINDOW(widget))) gtk_widget_set_size_request(widget, logical_w, logical_h);
    // The actual resize comes after the default size and size request are updated, so GTK's
    // minimum does not hold the window at its old size.
    gtk_window_resize(GTK_WINDOW(widget), logical_w, logical_h);
}

// Paints fully transparent with the SOURCE operator, so the RGBA visual's alpha replaces the theme
// background instead of blending over it. Returning FALSE lets the web view draw on top.
gboolean clear_background(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    return FALSE;
}

// Keeps the outer rectangle for readers that must not wait for the main thread.
gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
    // GTK reports the position and size in logical pixels; both are multiplied by the scale, so x
    // = 100 at scale 2 is stored as 200. The rectangle is recorded on every configure, but
    // watchers hear only of position changes, not pure resizes.
    auto* w = static_cast<GtkShell::Window*>(data);
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    int scale = scale_of(widget);
    w->shell->remember_rect(w, IntRect{x * scale, y * scale, width * scale, height * scale});
    const IntPoint position{x * scale, y * scale};
    if (w->last_position != position) {
        w->last_position = position;
        // A watcher may close windows; it must not see the list change under it.
        auto watchers = w->watchers;
        for (const auto& watch : watchers) watch(WindowEvent{WindowEvent::Kind::Moved, position});
    }
    return FALSE;
}

// Watchers hear of a loss of the always-on-top state once, when a state that
// held it is replaced by one without: a window manager that refuses the state
// gets no second request.
GdkFilterReturn watch_wm_state(GdkXEvent* event, GdkEvent*, gpointer data) {
    // Called for every X event on the window; it acts only when x11_keep_above_in_new_state
    // recognises a state change and always lets GDK keep processing the event.
    auto* w = static_cast<GtkShell::Window*>(data);
    GdkWindow* gdk_window = gtk_widget_get_window(w->widget.get());
    if (!gdk_window) return GDK_FILTER_CONTINUE;
    const std::optional<bool> above = x11_keep_above_in_new_state(event, gdk_window);
    if (!above) return GDK_FILTER_CONTINUE;
    // Example: with wm_above true, a new state without keep-above sets lost and notifies. A second
    // such state finds wm_above already false and stays silent.
    const bool lost = w->wm_above && !*above;
    w->wm_above = *above;
    if (lost) {
        auto watchers = w->watchers;
        for (const auto& watch : watchers) watch(WindowEvent{WindowEvent::Kind::KeepAboveLost, {}});
    }
    return GDK_FILTER_CONTINUE;
}

// How often the web and network processes measure their memory.
constexpr double kMemoryPollSeconds = 120.0;

}  // namespace

// --- The shell -------------------------------------------------------------------

bool GtkShell::on_main_thread() { return g_main_thread == g_thread_self(); }

// SentBytes is created with the shell and owned by it through the unique_ptr.
GtkShell::GtkShell(App& app) : app_(app), sent_bytes_(std::make_unique<SentBytes>(app)) {
    g_main_thread = g_thread_self();
    // The program runs all day: past its memory budget the web and network
    // processes drop caches instead of growing without bound (never killed).
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    // The limit is given to WebKit in megabytes. The conservative and strict thresholds are
    // fractions of it, about 106 MB and 160 MB here, and a kill threshold of 0 turns killing off.
    webkit_memory_pressure_settings_set_memory_limit(pressure, 320);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.33);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
    // Each look reads the process's whole memory map, the largest idle cost
    // of the tree at the default of 30 s; memory at rest grows far slower.
    webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollSeconds);
    // Set before the web context is built, so the processes that context starts pick up these
    // limits.
    webkit_website_data_manager_set_memory_pressure_settings(pressure);
    web_context_ = g_object_ptr<WebKitWebContext>::adopt(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr)));
    // Freed after both calls that took it, because WebKit keeps its own copy of the settings.
    webkit_memory_pressure_settings_free(pressure);
    WebKitWebContext* context = web_context_.get();
    // The document-viewer model is WebKit's smallest cache model, which suits these local pages.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The page schemes are registered on this context, so only views built on it or related to one
    // of its views can load the app's pages.
    register_page_schemes(context, app_, *this);
}

GtkShell::~GtkShell() = default;

// Runs `query` directly on the main thread. From any other thread it posts the query and blocks
// the caller until the main loop has run it, so a caller that the main thread is itself waiting
// for would never return.
template <typename T>
T GtkShell::on_main(std::function<T()> query) {
    if (on_main_thread()) return query();
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    post_to_main([promise, query = std::move(query)] { promise->set_value(query()); });
    return future.get();
}

// Unlike on_main this does not wait: from another thread the work is only queued, and the call
// returns before it has run.
void GtkShell::apply_on_main(std::function<void()> work) {
    if (on_main_thread()) work();
    else post_to_main(std::move(work));
}

// At most one idle source is pending at a time. Three posts made before the loop gets to the queue
// schedule a single drain, which then runs all three.
void GtkShell::post_to_main(std::function<void()> work) {
    bool schedule = false;
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        queue_.push_back(std::move(work));
        if (!drain_scheduled_) {
            drain_scheduled_ = true;
            schedule = true;
        }
    }
    if (schedule) {
        // Always queued on the main loop, never run in the posting thread.
        g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer self) -> gboolean {
            static_cast<GtkShell*>(self)->drain_queue();
            return G_SOURCE_REMOVE;
        }, this, nullptr);
    }
}

void GtkShell::end_event_loop() {
    // Only the first call posts the quit; later calls from any thread return at once. Posting
    // rather than calling gtk_main_quit lets closures already queued run before the loop ends.
    if (ending_.exchange(true)) return;
    post_to_main([] { gtk_main_quit(); });
}

// Each closure runs outside queue_mutex_, so it may post more work without deadlocking. The flag
// is cleared under the lock only once the queue is found empty, so a post racing with the end of a
// drain either lands in this pass or schedules a new one.
void GtkShell::drain_queue() {
    // Closures run in the order they were posted; ones posted while draining
    // run in the same pass.
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> lock(queue_mutex_);
            if (queue_.empty()) {
                drain_scheduled_ = false;
                return;
            }
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        next();
    }
}

// Matching the instance as well as the label makes stale handles harmless. A handle to a closed
// "note" window answers null even after a new "note" window with a higher instance has been built.
// Main thread only, because windows_ has no lock.
GtkShell::Window* GtkShell::window_for(const WindowHandle& handle) {
    auto it = windows_.find(handle.label);
    if (it == windows_.end() || it->second->instance != handle.instance) return nullptr;
    return it->second.get();
}

// The index is erased under its lock because other threads read it. Both erasures check that the
// entry is this window, so a newer window with the same label is left in place. Erasing from
// windows_ destroys the Window, so `window` must not be used afterwards.
void GtkShell::forget_window(Window* window) {
    {
        std::lock_guard<std::mutex> lock(index_mutex_);
        auto it = index_.find(window->label);
        if (it != index_.end() && it->second.instance == window->instance) index_.erase(it);
    }
    auto it = windows_.find(window->label);
    if (it != windows_.end() && it->second.get() == window) windows_.erase(it);
}

// Returns the first window with a view in the map's label order; any open view will do as a
// related view.
WebKitWebView* GtkShell::live_view() const {
    for (const auto& [label, window] : windows_)
        if (window->view) return window->view.get();
    return nullptr;
}

GtkShell::Window* GtkShell::window_of_view(WebKitWebView* view) const {
    for (const auto& [label, window] : windows_)
        if (window->view.get() == view) return window.get();
    return nullptr;
}

// Reads only the locked index, so any thread can get a handle without a round trip through the
// main loop.
std::optional<WindowHandle> GtkShell::find_window(std::string_view label) {
    std::lock_guard<std::mutex> lock(index_mutex_);
    auto it = index_.find(label);
    if (it == index_.end()) return std::nullopt;
    return WindowHandle{std::string(label), it->second.instance};
}

// The instance check discards reports from a window that has been replaced. A window's first
// report always counts as moved, because its stored rect starts empty.
void GtkShell::remember_rect(const Window* window, IntRect rect) {
    bool moved = false;
    {
        std::lock_guard<std::mutex> lock(index_mutex_);
        auto it = index_.find(window->label);
        if (it != index_.end() && it->second.instance == window->instance) {
            moved = it->second.rect != rect;
            it->second.rect = rect;
        }
    }
    // The hover logic sleeps while the pointer rests; a window that moved
    // under it may change what the pointer is over.
    if (moved) wake_pointer_wait();
}

// Empty both for an unknown or stale handle and for a window that has not been configured yet.
std::optional<IntRect> GtkShell::known_outer_rect(const WindowHandle& h) {
    std::lock_guard<std::mutex> lock(index_mutex_);
    auto it = index_.find(h.label);
    if (it == index_.end() || it->second.instance != h.instance) return std::nullopt;
    return it->second.rect;
}

// Fails only when a window with this label already exists. Each successful build takes the next
// instance number, so handles to a window that closed earlier never match the new one.
bool GtkShell::build_window(const WindowSpec& spec) {
    return on_main<bool>([this, spec] {
        if (windows_.count(spec.label)) return false;
        auto window = std::make_unique<Window>();
        Window* w = window.get();
        w->shell = this;
        w->label = spec.label;
        w->instance = ++next_instance_;

        GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        w->widget = g_object_ptr<GtkWidget>::share(widget);
        gtk_window_set_title(GTK_WINDOW(widget), spec.title.c_str());
        gtk_window_set_role(GTK_WINDOW(widget), spec.label.c_str());
        gtk_window_set_decorated(GTK_WINDOW(widget), spec.decorations);
        gtk_window_set_resizable(GTK_WINDOW(widget), spec.resizable);
        gtk_window_set_keep_above(GTK_WINDOW(widget), spec.always_on_top);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(widget), spec.skip_taskbar);
        gtk_window_set_skip_pager_hint(GTK_WINDOW(widget), spec.skip_taskbar);
        gtk_window_set_focus_on_map(GTK_WINDOW(widget), spec.focused);
        // A default size is set only when both dimensions are given, and likewise each pair of
        // limits below is applied only when complete.
        if (spec.width && spec.height) gtk_window_set_default_size(GTK_WINDOW(widget), *spec.width, *spec.height);
        GdkGeometry limits{};
        int hints = 0;
        if (spec.min_width && spec.min_height) {
            limits.min_width = *spec.min_width;
            limits.min_height = *spec.min_height;
            hints |= GDK_HINT_MIN_SIZE;
        }
        if (spec.max_width && spec.max_height) {
            limits.max_width = *spec.max_width;
            limits.max_height = *spec.max_height;
            hints |= GDK_HINT_MAX_SIZE;
        }
        if (hints != 0)
            gtk_window_set_geometry_hints(GTK_WINDOW(widget), nullptr, &limits, static_cast<GdkWindowHints>(hints));
        if (spec.logical_position)
            gtk_window_move(GTK_WINDOW(widget), spec.logical_position->x, spec.logical_position->y);
        GdkRGBA background{};
        // A colour is applied only when the window is not transparent, a colour is given and GDK
        // can parse it. An unparseable colour leaves both the window and the view at their
        // defaults.
        const bool opaque_background = !spec.transparent && spec.background &&
                                       gdk_rgba_parse(&background, spec.background->c_str());
        if (opaque_background) {
            auto css = g_object_ptr<GtkCssProvider>::adopt(gtk_css_provider_new());
            const std::string rule = "window { background-color: " + *spec.background + "; }";
            if (gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr))
                gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        // The RGBA visual exists only under a compositing manager; without one the window keeps
        // its default visual, but the draw handler still clears it.
        if (spec.transparent) {
            GdkScreen* screen = gtk_widget_get_screen(widget);
            if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, visual);
            gtk_widget_set_app_paintable(widget, TRUE);
            connect_signal(widget, "draw", G_CALLBACK(clear_background));
        }

        auto content = g_object_ptr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
        // Scripts run at document start in the top frame only, in the order they are added, so the
        // page-global script is in place before any of the spec's own scripts.
        auto add_script = [&content](const std::string& source) {
            WebKitUserScript* script = webkit_user_script_new(
                source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                nullptr, nullptr);
            webkit_user_content_manager_add_script(content.get(), script);
            // The manager keeps its own reference, so the local one is dropped at once.
            webkit_user_script_unref(script);
        };
        add_script(page_global_script(spec.label));
        for (const auto& source : spec.init_scripts) add_script(source);

        // The command channel is wired to the content manager before any view uses it, so the
        // first page load can already send commands.
        attach_command_channel(content.get(), app_, w);

        auto settings = g_object_ptr<WebKitSettings>::adopt(webkit_settings_new());
        // Turns off the web inspector, swipe navigation and script-opened windows for every view.
        webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
        webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
        if (spec.composite_changes_only && !enable_feature(settings.get(), kCompositeChangesOnly))
            debug_log(app_, std::string("web view: no feature ") + kCompositeChangesOnly);

        // Every view shares the web process of a view still open; only the
        // first view of all, or one built after every window closed, starts
        // a process of its own.
        WebKitWebView* related = live_view();
        GObject* view_object =
            related ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                            content.get(), "settings", settings.get(), nullptr))
                    : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                            "user-content-manager", content.get(), "settings", settings.get(),
                                            nullptr));
        // Passing "related-view" gives the new view the related view's context and web process;
        // without one the shell's context is named explicitly.
        w->view = g_object_ptr<WebKitWebView>::share(WEBKIT_WEB_VIEW(view_object));
        WebKitWebView* view = w->view.get();
        // A transparent window also needs a transparent web view, or the page's white default
        // background would cover the clear window.
        if (spec.transparent) {
            GdkRGBA clear = {0, 0, 0, 0};
            webkit_web_view_set_background_color(view, &clear);
        } else if (opaque_background) {
            webkit_web_view_set_background_color(view, &background);
        }
        lock_navigation(view);
        attach_color_chooser(view, GTK_WINDOW(widget));
        gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));

        // Before realization there is no GdkWindow to shape; this handler applies the input shape
        // as soon as one exists.
        connect_signal(widget, "realize", G_CALLBACK(+[](GtkWidget*, gpointer p) {
            apply_input_shape(static_cast<Window*>(p));
        }), w);
        connect_signal(widget, "configure-event", G_CALLBACK(on_configure), w);
        connect_signal(widget, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer p) {
            auto* win = static_cast<Window*>(p);
            // The watchers are moved out before forget_window frees the Window, so they can still
            // be told of the destruction afterwards.
            if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) gdk_window_remove_filter(gdk_window, watch_wm_state, win);
            auto watchers = std::move(win->watchers);
            win->shell->forget_window(win);  // deletes win
            for (const auto& watch : watchers) watch(WindowEvent{WindowEvent::Kind::Destroyed, {}});
        }), w);
        connect_signal(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer p) {
            auto* win = static_cast<Window*>(p);
            // Only the first finished load runs the queued work; later reloads find `loaded` set.
            // The exchange empties the list before any of its work runs.
            if (event != WEBKIT_LOAD_FINISHED || win->loaded) return;
            win->loaded = true;
            for (auto& work : std::exchange(win->after_load, {})) work();
        }), w);
        // The page agreed to unload (close_window): the window goes.
        connect_signal(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer p) {
            // A close the page requests on its own is ignored; only a close started by
            // close_window destroys the window.
            auto* win = static_cast<Window*>(p);
            if (win->closing) gtk_widget_destroy(win->widget.get());
        }), w);

        std::string uri = std::string(kPageOrigin) + "/" + spec.page;
        // The URI is the page origin joined with the spec's page by a slash; the load starts
        // before the window is shown.
        webkit_web_view_load_uri(view, uri.c_str());
        gtk_widget_show(GTK_WIDGET(view));
        // Realizing now creates the GdkWindow that the state filter below needs, even for a window
        // built hidden.
        gtk_widget_realize(widget);
        gdk_window_add_filter(gtk_widget_get_window(widget), watch_wm_state, w);
        if (spec.visible) gtk_widget_show(widget);

        {
            // The index entry goes in last, so threads that look a label up see only windows that
            // are fully built. Its rect stays empty until the first configure event.
            std::lock_guard<std::mutex> lock(index_mutex_);
            index_[spec.label] = Known{w->instance, std::nullopt};
        }
        windows_[spec.label] = std::move(window);
        return true;
    });
}

// Like every per-window operation below, a stale or unknown handle is ignored silently.
void GtkShell::show_window(const WindowHandle& h) {
    apply_on_main([this, h] {
        if (Window* w = window_for(h)) gtk_widget_show(w->widget.get());
    });
}

void GtkShell::hide_window(const WindowHandle& h) {
    apply_on_main([this, h] {
        if (Window* w = window_for(h)) gtk_widget_hide(w->widget.get());
    });
}

void GtkShell::focus_window(const WindowHandle& h) {
    apply_on_main([this, h] {
        Window* w = window_for(h);
        if (!w) return;
        // On X11 GTK stamps the request with the user's last interaction time.
        gtk_window_present(GTK_WINDOW(w->widget.get()));
    });
}

// The closing flag makes repeated calls do nothing and tells the view's close handler that this
// close was asked for.
void GtkShell::close_window(const WindowHandle& h) {
    apply_on_main([this, h] {
        Window* w = window_for(h);
        if (!w || w->closing) return;
        w->closing = true;
        // The page's unload handlers run first and may still send commands;
        // a page that does not answer within a second is closed anyway.
        webkit_web_view_try_close(w->view.get());
        // After 1000 ms the window is destroyed if it still exists under this handle. If the page
        // already closed it, window_for returns null and nothing happens. The heap pair is freed
        // by the source's destroy notify after the single run.
        g_timeout_add_full(G_PRIORITY_DEFAULT, 1000, [](gpointer data) -> gboolean {
            auto* held = static_cast<std::pair<GtkShell*, WindowHandle>*>(data);
            if (Window* late = held->first->window_for(held->second)) gtk_widget_destroy(late->widget.get());
            return G_SOURCE_REMOVE;
        }, new std::pair<GtkShell*, WindowHandle>(this, h),
        [](gpointer data) { delete static_cast<std::pair<GtkShell*, WindowHandle>*>(data); });
    });
}

// Answers false for a stale handle. Watchers are kept until the window is destroyed, and there is
// no way to remove one.
bool GtkShell::watch_window(const WindowHandle& h, std::function<void(const WindowEvent&)> watcher) {
    return on_main<bool>([this, h, watcher = std::move(watcher)] {
        Window* w = window_for(h);
        if (!w) return false;
        w->watchers.push_back(watcher);
        return true;
    });
}

namespace {

// The callback owns its heap copy of `work`, which GLib frees through the destroy notify once the
// one-shot source is removed.
void run_later(std::chrono::milliseconds delay, std::function<void()> work) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
    }, new std::function<void()>(std::move(work)), [](gpointer data) {
        delete static_cast<std::function<void()>*>(data);
    });
}

}  // namespace

// The delay counts from the end of the first page load. With 200 ms and a load that finishes 1 s
// after the call, the work runs at about 1.2 s. For a window already loaded, or one that no longer
// exists, the delay counts from now.
void GtkShell::after_page_load(const WindowHandle& h, std::chrono::milliseconds delay, std::function<void()> work) {
    apply_on_main([this, h, delay, work = std::move(work)]() mutable {
        Window* w = window_for(h);
        if (!w || w->loaded) {
            run_later(delay, std::move(work));
            return;
        }
        w->after_load.push_back([delay, work = std::move(work)]() mutable { run_later(delay, std::move(work)); });
    });
}

void GtkShell::set_always_on_top(const WindowHandle& h, bool on) {
    apply_on_main([this, h, on] {
        if (Window* w = window_for(h)) gtk_window_set_keep_above(GTK_WINDOW(w->widget.get()), on);
    });
}

// The flag is stored first, so a window that is not realized yet still gets the right shape in its
// realize handler.
void GtkShell::set_ignore_cursor_events(const WindowHandle& h, bool ignore) {
    apply_on_main([this, h, ignore] {
        if (Window* w = window_for(h)) {
            w->ignore_input = ignore;
            apply_input_shape(w);
        }
    });
}

// The point is in physical pixels and is converted with this window's own scale.
void GtkShell::set_position(const WindowHandle& h, IntPoint p) {
    apply_on_main([this, h, p] {
        if (Window* w = window_for(h)) {
            int scale = scale_of(w->widget.get());
            gtk_window_move(GTK_WINDOW(w->widget.get()), to_logical(p.x, scale), to_logical(p.y, scale));
        }
    });
}

void GtkShell::set_size(const WindowHandle& h, int32_t pw, int32_t ph) {
    apply_on_main([this, h, pw, ph] {
        if (Window* w = window_for(h)) {
            int scale = scale_of(w->widget.get());
            resize_to(w->widget.get(), to_logical(pw, scale), to_logical(ph, scale));
        }
    });
}

// The rectangles are copied into the closure, so the caller's vector may change before the main
// loop applies them.
void GtkShell::set_drawn_region(const WindowHandle& h, const std::vector<IntRect>& physical) {
    apply_on_main([this, h, physical] {
        if (Window* w = window_for(h)) set_window_drawn_region(w->widget.get(), physical);
    });
}

// Moves first and then resizes; both use the same scale, read once.
void GtkShell::set_bounds(const WindowHandle& h, IntRect r) {
    apply_on_main([this, h, r] {
        if (Window* w = window_for(h)) {
            int scale = scale_of(w->widget.get());
            gtk_window_move(GTK_WINDOW(w->widget.get()), to_logical(r.x, scale), to_logical(r.y, scale));
            resize_to(w->widget.get(), to_logical(r.w, scale), to_logical(r.h, scale));
        }
    });
}

bool GtkShell::undrawn_parts_hidden() {
    return on_main<bool>([] { return pelbo::undrawn_parts_hidden(gdk_screen_get_default()); });
}

// A visible window is measured live and returned in physical pixels. A hidden window answers its
// last configured rectangle, and falls back to the live reading only if it was never configured.
std::optional<IntRect> GtkShell::outer_rect(const WindowHandle& h) {
    return on_main<std::optional<IntRect>>([this, h]() -> std::optional<IntRect> {
        Window* w = window_for(h);
        if (!w) return std::nullopt;
        // A hidden window reports 0, 0: answer where it last stood instead.
        if (!gtk_widget_get_visible(w->widget.get()))
            if (auto known = known_outer_rect(h)) return known;
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(GTK_WINDOW(w->widget.get()), &x, &y);
        gtk_window_get_size(GTK_WINDOW(w->widget.get()), &width, &height);
        int scale = scale_of(w->widget.get());
        return IntRect{x * scale, y * scale, width * scale, height * scale};
    });
}

std::optional<double> GtkShell::scale_factor(const WindowHandle& h) {
    return on_main<std::optional<double>>([this, h]() -> std::optional<double> {
        Window* w = window_for(h);
        if (!w) return std::nullopt;
        return static_cast<double>(scale_of(w->widget.get()));
    });
}

std::optional<bool> GtkShell::is_visible(const WindowHandle& h) {
    // Unknown or stale handles answer empty rather than false, so callers can tell a hidden window
    // from a missing one.
    return on_main<std::optional<bool>>([this, h]() -> std::optional<bool> {
        Window* w = window_for(h);
        if (!w) return std::nullopt;
        return static_cast<bool>(gtk_widget_get_visible(w->widget.get()));
    });
}

void GtkShell::choose_file(const std::optional<WindowHandle>& parent, const FileDialogSpec& spec,
                           std::function<void(std::optional<std::string>)> done) {
    // A parent handle that no longer matches a window leaves the dialog without an owner and not
    // modal, rather than failing.
    apply_on_main([this, parent, spec, done = std::move(done)]() mutable {
        GtkWindow* owner = nullptr;
        if (parent)
            if (Window* w = window_for(*parent)) owner = GTK_WINDOW(w->widget.get());
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            spec.title.c_str(), owner, spec.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
            nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        // Only local files are offered, because the answer is a filesystem path.
        gtk_file_chooser_set_local_only(chooser, TRUE);
        if (spec.save) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (!spec.suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, spec.suggested_name.c_str());
        }
        for (const auto& [name, patterns] : spec.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, name.c_str());
            for (const auto& pattern : patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
            gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
        }
        using Done = std::function<void(std::optional<std::string>)>;
        // The dialog is ours until it answers; the closure owns `done`.
        connect_signal(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
            Done finish = std::move(*static_cast<Done*>(p));
            std::optional<std::string> chosen;
            if (response == GTK_RESPONSE_ACCEPT) {
                g_str_ptr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
                if (path) chosen = path.get();
            }
            g_object_unref(d);
            finish(chosen);
        }), std::make_unique<Done>(std::move(done)));
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), owner != nullptr);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
}

void GtkShell::show_message(const std::optional<WindowHandle>& parent, const MessageDialogSpec& spec,
                            std::function<void(bool)> done) {
    apply_on_main([this, parent, spec, done = std::move(done)]() mutable {
        GtkWindow* owner = nullptr;
        if (parent)
            if (Window* w = window_for(*parent)) owner = GTK_WINDOW(w->widget.get());
        // A dialog with an owner is destroyed together with it; one without an owner has no flags.
        GtkWidget* dialog = gtk_message_dialog_new(owner, owner ? GTK_DIALOG_DESTROY_WITH_PARENT : GtkDialogFlags(0),
                                                   GTK_MESSAGE_INFO,
                                                   spec.with_cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                                   spec.text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
        // The docked window stays on top; the dialog must not end up behind it.
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        // Enter picks OK. The done callback gets true only for OK, so Cancel, Escape or closing
        // the dialog all answer false.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        using Done = std::function<void(bool)>;
        connect_signal(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
            Done finish = std::move(*static_cast<Done*>(p));
            gtk_widget_destroy(GTK_WIDGET(d));
            finish(response == GTK_RESPONSE_OK);
        }), std::make_unique<Done>(std::move(done)));
        gtk_window_set_modal(GTK_WINDOW(dialog), owner != nullptr);
        gtk_widget_show(dialog);
    });
}

// Unlike the window operations this does not pass through the main loop. On failure the error is
// logged and false returned.
bool GtkShell::open_with_system(const std::string& uri) {
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    log_platform_error(app_, "opening " + uri, error);
    return ok;
}

void GtkShell::send_event(std::string_view name, const json& payload) {
    std::string event(name);
    // The payload is serialised once on the calling thread, without indentation and with non-ASCII
    // text kept. Invalid UTF-8 is replaced rather than thrown.
    std::string payload_text = payload.dump(-1, ' ', false, json::error_handler_t::replace);
    apply_on_main([this, event, payload_text] {
        // Every window hears every event. Name and payload go in as script arguments instead of
        // being spliced into the source, so no quoting is needed. The guard skips pages where the
        // global has not been defined yet, and no result is awaited.
        for (auto& [label, w] : windows_) {
            GVariantDict dict;
            g_variant_dict_init(&dict, nullptr);
            g_variant_dict_insert(&dict, "name", "s", event.c_str());
            g_variant_dict_insert(&dict, "payload", "s", payload_text.c_str());
            GVariant* args = g_variant_dict_end(&dict);
            webkit_web_view_call_async_javascript_function(
                w->view.get(), "if (window.__PELBO__) window.__PELBO__.emit(name, payload);", -1, args, nullptr, nullptr,
                nullptr, nullptr, nullptr);
        }
    });
}

// The pointer queries go straight to the X11 helpers without the main loop, so any thread may call
// them.
std::optional<IntPoint> GtkShell::cursor_position() { return x11_cursor_position(); }

bool GtkShell::left_button_down() { return x11_left_button_down(); }

bool GtkShell::watch_pointer_activity() { return x11_watch_pointer_activity(); }

PointerWait GtkShell::wait_pointer_activity(std::chrono::milliseconds timeout) {
    return x11_wait_pointer_activity(timeout);
}

void GtkShell::wake_pointer_wait() { x11_wake_pointer_wait(); }

std::vector<MonitorInfo> GtkShell::monitors() {
    // GDK reports monitors in logical pixels, and each is scaled by its own factor: a 1920 x 1080
    // monitor at scale 2 is reported as 3840 x 2160. Without a default display the list is empty.
    return on_main<std::vector<MonitorInfo>>([] {
        std::vector<MonitorInfo> out;
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return out;
        int n = gdk_display_get_n_monitors(display);
        for (int i = 0; i < n; ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            GdkRectangle geometry{}, work{};
            gdk_monitor_get_geometry(monitor, &geometry);
            gdk_monitor_get_workarea(monitor, &work);
            int scale = gdk_monitor_get_scale_factor(monitor);
            out.push_back(MonitorInfo{
                IntRect{geometry.x * scale, geometry.y * scale, geometry.width * scale, geometry.height * scale},
                IntRect{work.x * scale, work.y * scale, work.width * scale, work.height * scale},
                static_cast<double>(scale)});
        }
        return out;
    });
}

}  // namespace pelbo
