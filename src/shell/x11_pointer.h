// The pointer through Xlib, on a connection private to the calling thread, so
// worker threads never touch GDK's connection. Physical pixels.
#pragma once

#include <optional>

#include "core/app_state.h"

namespace pelbo {

std::optional<IntPoint> x11_cursor_position();

// Whether the left button is down (the combined state of all devices).
bool x11_left_button_down();

}  // namespace pelbo
