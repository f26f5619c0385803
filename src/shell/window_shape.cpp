#include "shell/window_shape.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <limits>

#include "shell/gobject_ptr.h"

namespace pelbo {
namespace {

constexpr const char* kDrawnKey = "pelbo-drawn-region";

// The drawn region of one window, physical pixels.
struct DrawnRegion {
    std::vector<IntRect> rects;
};

short to_short(int32_t v) {
    using limits = std::numeric_limits<short>;
    return static_cast<short>(std::clamp<int32_t>(v, limits::min(), limits::max()));
}
unsigned short to_ushort(int32_t v) {
    return static_cast<unsigned short>(std::clamp<int32_t>(v, 0, std::numeric_limits<unsigned short>::max()));
}

// The shape is set on the X window itself, not through GDK: a GDK shape also
// clips GDK's own drawing, and when the window then grew GDK repainted only
// what the shape newly took in, so everything drawn before the growth stayed
// black until the shape changed there. X11 shapes are physical, as the
// region is. Shaped only while nothing composites the screen.
void apply_shape(GtkWidget* window) {
    auto* drawn = static_cast<DrawnRegion*>(g_object_get_data(G_OBJECT(window), kDrawnKey));
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (!drawn || !gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    GdkDisplay* display = gdk_window_get_display(gdk);
    if (!gdk_display_supports_shapes(display)) return;
    ::Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    const ::Window xid = GDK_WINDOW_XID(gdk);
    if (gdk_screen_is_composited(gtk_widget_get_screen(window))) {
        XShapeCombineMask(xdisplay, xid, ShapeBounding, 0, 0, None, ShapeSet);
    } else {
        std::vector<XRectangle> rects;
        rects.reserve(drawn->rects.size());
        for (const IntRect& r : drawn->rects)
            rects.push_back(XRectangle{to_short(r.x), to_short(r.y), to_ushort(r.w), to_ushort(r.h)});
        XShapeCombineRectangles(xdisplay, xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()),
                                ShapeSet, Unsorted);
    }
    gdk_display_flush(display);
}

void on_composited_changed(GdkScreen*, gpointer window) { apply_shape(GTK_WIDGET(window)); }
// A new X window has no shape yet.
void on_realize(GtkWidget* window, gpointer) { apply_shape(window); }

}  // namespace

void set_window_drawn_region(GtkWidget* window, const std::vector<IntRect>& physical) {
    auto* drawn = static_cast<DrawnRegion*>(g_object_get_data(G_OBJECT(window), kDrawnKey));
    if (!drawn) {
        drawn = new DrawnRegion{physical};
        g_object_set_data_full(G_OBJECT(window), kDrawnKey, drawn,
                               [](gpointer p) { delete static_cast<DrawnRegion*>(p); });
        connect_signal_for(gtk_widget_get_screen(window), "composited-changed", G_CALLBACK(on_composited_changed),
                           window);
        connect_signal(window, "realize", G_CALLBACK(on_realize));
    } else if (drawn->rects == physical) {
        return;
    } else {
        drawn->rects = physical;
    }
    apply_shape(window);
}

bool undrawn_parts_hidden(GdkScreen* screen) {
    return gdk_screen_is_composited(screen) || gdk_display_supports_shapes(gdk_screen_get_display(screen));
}

}  // namespace pelbo
