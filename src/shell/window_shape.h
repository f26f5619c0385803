// The X11 bounding shape of a transparent window. Without a compositing
// manager nothing blends a window's transparent pixels with what lies
// behind, so they show black; the shape then cuts the window down to what
// its page draws. With a compositor the window keeps no shape and stays
// truly transparent. The choice follows the screen's "composited-changed".
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "core/app_state.h"

namespace pelbo {

// The parts of the window that its page draws, physical pixels from the
// window's top-left. Main thread.
void set_window_drawn_region(GtkWidget* window, const std::vector<IntRect>& physical);

// Whether the parts of a window its page leaves transparent show what lies
// behind: a compositor blends them, or else the shape cuts them away.
bool undrawn_parts_hidden(GdkScreen* screen);

}  // namespace pelbo
