// The page's colour input opens GTK's colour chooser above the window that
// asked, even when that window is always on top, and previews every colour
// the user picks in the input while the chooser is open.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace pelbo {

// Handles the view's colour-chooser requests with a dialog transient for
// `window` and kept above it. Call once per view, on the main thread.
void attach_color_chooser(WebKitWebView* view, GtkWindow* window);

}  // namespace pelbo
