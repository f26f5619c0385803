// The window manager's view of a window's state. GDK keeps the always-on-top
// state only as the program last set it; a change by the window manager, the
// user (its window menu) or a pager shows only in the window's _NET_WM_STATE
// property.
#pragma once

#include <gdk/gdk.h>

#include <optional>

namespace pelbo {

// For an X event of `window` that gives its _NET_WM_STATE a new value:
// whether the state now holds _NET_WM_STATE_ABOVE. None for any other event.
std::optional<bool> x11_keep_above_in_new_state(const GdkXEvent* event, GdkWindow* window);

}  // namespace pelbo
