#include "shell/x11_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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
    int xi_opcode = -1;  // set once raw pointer events are selected
    ~ThreadDisplay() {
        if (display) XCloseDisplay(display);
    }
};

ThreadDisplay& thread_display() {
    thread_local ThreadDisplay connection;
    return connection;
}

std::optional<PointerState> query_pointer() {
    Display* display = thread_display().display;
    if (!display) return std::nullopt;
    ::Window root = DefaultRootWindow(display), root_return = 0, child = 0;
    PointerState state;
    int wx = 0, wy = 0;
    if (!XQueryPointer(display, root, &root_return, &child, &state.x, &state.y, &wx, &wy, &state.mask))
        return std::nullopt;
    return state;
}

// Wakes a thread waiting for pointer activity.
int wake_fd() {
    static const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}

// Takes every queued event off the connection; answers whether one of them
// was pointer activity.
bool drain_events(ThreadDisplay& connection) {
    bool activity = false;
    while (XPending(connection.display) > 0) {
        XEvent event;
        XNextEvent(connection.display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type == GenericEvent && cookie->extension == connection.xi_opcode) activity = true;
    }
    return activity;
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

bool x11_watch_pointer_activity() {
    ThreadDisplay& connection = thread_display();
    if (!connection.display || wake_fd() < 0) return false;
    if (connection.xi_opcode >= 0) return true;
    int opcode = 0, first_event = 0, first_error = 0;
    if (!XQueryExtension(connection.display, "XInputExtension", &opcode, &first_event, &first_error)) return false;
    // From 2.1 on, raw events reach the root window's clients without a grab.
    int major = 2, minor = 2;
    if (XIQueryVersion(connection.display, &major, &minor) != Success || (major == 2 && minor < 1)) return false;
    // Raw events reach a client that selected them on the root window
    // wherever the pointer is, whichever window has the grab.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof(bits)), bits};
    if (XISelectEvents(connection.display, DefaultRootWindow(connection.display), &mask, 1) != Success) return false;
    XFlush(connection.display);
    connection.xi_opcode = opcode;
    return true;
}

PointerWait x11_wait_pointer_activity(std::chrono::milliseconds timeout) {
    ThreadDisplay& connection = thread_display();
    if (!connection.display || connection.xi_opcode < 0) return PointerWait::Timeout;
    if (drain_events(connection)) return PointerWait::Activity;
    pollfd fds[2] = {{ConnectionNumber(connection.display), POLLIN, 0}, {wake_fd(), POLLIN, 0}};
    const int ready = poll(fds, 2, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
    if (ready <= 0) return PointerWait::Timeout;
    bool woken = false;
    if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        woken = read(wake_fd(), &count, sizeof count) == static_cast<ssize_t>(sizeof count);
    }
    if (drain_events(connection)) return PointerWait::Activity;
    return woken ? PointerWait::Woken : PointerWait::Timeout;
}

void x11_wake_pointer_wait() {
    const int fd = wake_fd();
    if (fd < 0) return;
    const uint64_t one = 1;
    // A full counter already wakes the waiter.
    if (write(fd, &one, sizeof one) < 0 && errno != EAGAIN) return;
}

}  // namespace pelbo
