#include "shell/x11_pointer.h"

#include <X11/Xlib.h>

namespace pelbo {
namespace {

struct PointerState {
    int x = 0;
    int y = 0;
    unsigned int mask = 0;
};

// One connection per thread, opened at its first query and closed when the
// thread ends: the poll threads ask every few milliseconds, and every gesture
// thread is short-lived.
struct ThreadDisplay {
    Display* display = XOpenDisplay(nullptr);
    ~ThreadDisplay() {
        if (display) XCloseDisplay(display);
    }
};

std::optional<PointerState> query_pointer() {
    thread_local ThreadDisplay connection;
    Display* display = connection.display;
    if (!display) return std::nullopt;
    ::Window root = DefaultRootWindow(display), root_return = 0, child = 0;
    PointerState state;
    int wx = 0, wy = 0;
    if (!XQueryPointer(display, root, &root_return, &child, &state.x, &state.y, &wx, &wy, &state.mask))
        return std::nullopt;
    return state;
}

}  // namespace

std::optional<IntPoint> x11_cursor_position() {
    auto state = query_pointer();
    if (!state) return std::nullopt;
    return IntPoint{state->x, state->y};
}

bool x11_left_button_down() {
    auto state = query_pointer();
    return state && (state->mask & Button1Mask) != 0;
}

}  // namespace pelbo
