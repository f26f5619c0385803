// One web-view window of the shell, as the shell's own files share it. Main
// thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk_shell.h"

namespace pelbo {

struct GtkShell::Window {
    GtkShell* shell = nullptr;
    std::string label;
    uint64_t instance = 0;
    g_object_ptr<GtkWidget> widget;  // the GtkWindow
    g_object_ptr<WebKitWebView> view;
    bool ignore_input = false;
    bool closing = false;                   // close_window asked the page to unload
    std::optional<IntPoint> last_position;  // physical, from the latest configure event
    std::vector<std::function<void(const WindowEvent&)>> watchers;
    bool wm_above = false;  // the window manager's state held always-on-top, last seen
    bool loaded = false;    // the page's load finished once
    std::vector<std::function<void()>> after_load;
};

}  // namespace pelbo
