#include "shell/window_shape.h"

#include <memory>

namespace pelbo {
namespace {

constexpr const char* kDrawnKey = "pelbo-drawn-region";

// The drawn region of one window, in GDK (logical) pixels.
struct DrawnRegion {
    cairo_region_t* region = nullptr;
    ~DrawnRegion() {
        if (region) cairo_region_destroy(region);
    }
};

int floor_div(int v, int d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }
int ceil_div(int v, int d) { return -floor_div(-v, d); }

// Physical rectangles to logical ones, rounded outward so no drawn pixel is cut.
cairo_region_t* logical_region(const std::vector<IntRect>& rects, int scale) {
    cairo_region_t* region = cairo_region_create();
    const int s = scale < 1 ? 1 : scale;
    for (const IntRect& r : rects) {
        const int x0 = floor_div(r.x, s), y0 = floor_div(r.y, s);
        const int x1 = ceil_div(r.x + r.w, s), y1 = ceil_div(r.y + r.h, s);
        const cairo_rectangle_int_t part{x0, y0, x1 - x0, y1 - y0};
        cairo_region_union_rectangle(region, &part);
    }
    return region;
}

// Shaped only while nothing composites the screen; GTK keeps the shape and
// applies it again when the window is realized. A window that has a shape
// already did not always take a new one (a folded panel's place stayed in
// it), so the old shape goes first.
void apply_shape(GtkWidget* window) {
    auto* drawn = static_cast<DrawnRegion*>(g_object_get_data(G_OBJECT(window), kDrawnKey));
    if (!drawn) return;
    gtk_widget_shape_combine_region(window, nullptr);
    if (!gdk_screen_is_composited(gtk_widget_get_screen(window))) gtk_widget_shape_combine_region(window, drawn->region);
}

void on_composited_changed(GdkScreen*, gpointer window) { apply_shape(GTK_WIDGET(window)); }

int window_scale(GtkWidget* window) {
    GdkWindow* gdk = gtk_widget_get_window(window);
    return gdk ? gdk_window_get_scale_factor(gdk) : gtk_widget_get_scale_factor(window);
}

}  // namespace

void set_window_drawn_region(GtkWidget* window, const std::vector<IntRect>& physical) {
    auto* drawn = static_cast<DrawnRegion*>(g_object_get_data(G_OBJECT(window), kDrawnKey));
    if (!drawn) {
        drawn = new DrawnRegion();
        g_object_set_data_full(G_OBJECT(window), kDrawnKey, drawn,
                               [](gpointer p) { delete static_cast<DrawnRegion*>(p); });
        // Disconnected when the window goes.
        g_signal_connect_object(gtk_widget_get_screen(window), "composited-changed",
                                G_CALLBACK(on_composited_changed), window, GConnectFlags(0));
    }
    cairo_region_t* region = logical_region(physical, window_scale(window));
    if (drawn->region && cairo_region_equal(drawn->region, region)) {
        cairo_region_destroy(region);
        return;
    }
    if (drawn->region) cairo_region_destroy(drawn->region);
    drawn->region = region;
    apply_shape(window);
}

}  // namespace pelbo
