/*
 * Reads a window's _NET_WM_STATE back from the X server when a PropertyNotify reports a new value,
 * and looks for the ABOVE atom in it.
 */
#include "shell/x11_wm_state.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace pelbo {

std::optional<bool> x11_keep_above_in_new_state(const GdkXEvent* event, GdkWindow* window) {
    const auto* xev = reinterpret_cast<const XEvent*>(event);
    if (xev->type != PropertyNotify || xev->xproperty.state != PropertyNewValue || !GDK_IS_X11_WINDOW(window))
        return std::nullopt;
    GdkDisplay* display = gdk_window_get_display(window);
    if (xev->xproperty.atom != gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE")) return std::nullopt;
    const Atom above = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_ABOVE");
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The property is read under GDK's error trap. An X error, for example from a window that is
    // already gone, then becomes a failure result here and is not reported to GDK's error handler.
    gdk_x11_display_error_trap_push(display);
    // The length is in 32-bit units, so at most 64 atoms are read. Any atoms past that are not
    // searched.
    const int status = XGetWindowProperty(gdk_x11_display_get_xdisplay(display), GDK_WINDOW_XID(window),
                                          xev->xproperty.atom, 0, 64, False, XA_ATOM, &type, &format, &count,
                                          &after, &data);
    const bool failed = gdk_x11_display_error_trap_pop(display) != 0 || status != Success;
    bool found = false;
    if (!failed && data && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == above;
    }
    // data is freed whenever the server returned some, even when its type or format did not match.
    if (data) XFree(data);
    // A failed read gives no answer, which is distinct from false (the state simply lacks ABOVE).
    if (failed) return std::nullopt;
    return found;
}

}  // namespace pelbo
