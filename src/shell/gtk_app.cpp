#include "shell/gtk_app.h"

#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <libnotify/notify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "config/app_config.h"
#include "core/app.h"
#include "core/json_files.h"
#include "shell/gobject_ptr.h"
#include "shell/gtk_shell.h"
#include "shell/platform_error.h"
#include "shell/window_icon.h"

namespace pelbo {

bool shell_init(int* argc, char*** argv) {
    // WebKit's form of the engine's "--disable-gpu": pages are painted on the
    // CPU and the GPU (or Mesa's software GL) only composites them. Painting
    // on the GPU made the web process of our small pages about 45 % bigger and
    // grew its caches by some 180 MiB in ten minutes of use. Turning
    // acceleration off altogether is no option: WebKitGTK 2.50 then blends
    // each repaint of a transparent view over the previous frame. Each web
    // process reads this once, when it starts.
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", TRUE);
    XInitThreads();
    // The shell works with X11 windows (levels, input shapes, pointer); on a
    // Wayland desktop this runs through XWayland.
    gdk_set_allowed_backends("x11");
    g_set_prgname("pelbo");
    return gtk_init_check(argc, argv);
}

std::filesystem::path shell_user_data_base() {
    const char* dir = g_get_user_data_dir();
    return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

void shell_register_facilities() {
    notify_init(std::string(kProductName).c_str());  // notifications
    // Dialogs and the system opener are GTK's and GIO's own: nothing to set up.
    // Self-update and start at login need no registration.
    keybinder_init();      // global shortcuts
}

void shell_set_default_icon(const App& app, const std::string& png) {
    auto loader = g_object_ptr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    GError* error = nullptr;
    bool loaded =
        gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), &error);
    log_platform_error(app, "reading the window icon", error);
    error = nullptr;
    loaded = gdk_pixbuf_loader_close(loader.get(), loaded ? &error : nullptr) && loaded;
    log_platform_error(app, "reading the window icon", error);
    GdkPixbuf* picture = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;  // the loader's
    if (!picture) return;
    auto* rgba = new std::vector<std::uint8_t>(fit_icon_rgba(
        gdk_pixbuf_read_pixels(picture), gdk_pixbuf_get_width(picture), gdk_pixbuf_get_height(picture),
        gdk_pixbuf_get_rowstride(picture), gdk_pixbuf_get_n_channels(picture)));
    if (rgba->size() != kWindowIconBytes) {
        delete rgba;
        return;
    }
    auto icon = g_object_ptr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
        rgba->data(), GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize, kWindowIconSize, kWindowIconSize * 4,
        [](guchar*, gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, rgba));
    gtk_window_set_default_icon(icon.get());
}

Shell& shell_create(App& app) {
    static GtkShell* shell = new GtkShell(app);  // lives for the whole run
    app.shell = shell;
    return *shell;
}

void shell_run(App& app, const WindowSpec& main_window, std::function<void()> setup) {
    struct Start {
        App* app;
        WindowSpec spec;
        std::function<void()> setup;
    };
    auto* start = new Start{&app, main_window, std::move(setup)};
    g_idle_add_full(G_PRIORITY_HIGH, [](gpointer data) -> gboolean {
        auto* s = static_cast<Start*>(data);
        if (!s->app->shell->build_window(s->spec)) {
            g_printerr("%s\n", "main 창을 만들 수 없습니다");
            std::exit(1);
        }
        s->setup();
        delete s;
        return G_SOURCE_REMOVE;
    }, start, nullptr);
    gtk_main();
    // Whatever ended the loop (quit_confirm, the quit timer, a signal), a
    // memo or settings file being written on another thread is finished
    // first; a hung disk still lets the program end.
    if (!wait_for_running_writes(std::chrono::seconds(10))) g_printerr("%s\n", "저장이 끝나지 않은 채 종료");
    // Settings are written under the state lock: let a write in flight end.
    // Worker threads still run, so no static destructor may run under them.
    std::unique_lock<std::mutex> writes(app.state_mutex, std::defer_lock);
    for (int i = 0; i < 100 && !writes.try_lock(); ++i) g_usleep(10 * 1000);
    std::fflush(nullptr);
    _exit(0);
}

std::optional<ExecutableInfo> executable_info() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    ExecutableInfo info;
    info.name = path.filename().string();
    info.size = static_cast<uintmax_t>(st.st_size);
    info.mtime = st.st_mtime > 0 ? static_cast<int64_t>(st.st_mtime) : 0;
    return info;
}

}  // namespace pelbo
