#include "shell/display_loss.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace pelbo {
namespace {

std::function<void()>* g_save = nullptr;
std::atomic<bool> g_ending{false};

int on_io_error(Display*) {
    // Xlib ends the process when this returns, so it never does.
    if (g_ending.exchange(true)) {
        for (;;) ::pause();  // the first thread to notice ends the process
    }
    if (g_save && *g_save) (*g_save)();
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace

void end_on_display_loss(std::function<void()> save) {
    g_save = new std::function<void()>(std::move(save));  // lives for the whole run
    XSetIOErrorHandler(on_io_error);
}

}  // namespace pelbo
