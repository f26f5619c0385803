// The pointer through Xlib, on a connection private to the calling thread, so
// worker threads never touch GDK's connection. Physical pixels.
#pragma once

#include <chrono>
#include <optional>

#include "core/app_state.h"
#include "core/shell.h"

namespace pelbo {

std::optional<IntPoint> x11_cursor_position();

// Whether the left button is down (the combined state of all devices).
bool x11_left_button_down();

// XInput2 raw motion and button events, selected on the root window through
// the calling thread's connection: they arrive wherever the pointer is. False
// when the server lacks XInput2 2.1.
bool x11_watch_pointer_activity();
// Sleeps until pointer activity on that connection, x11_wake_pointer_wait(), or
// the timeout (none when negative); queued events are taken off first.
PointerWait x11_wait_pointer_activity(std::chrono::milliseconds timeout);
// Any thread.
void x11_wake_pointer_wait();

}  // namespace pelbo
