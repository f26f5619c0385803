#include "shell/unix_signals.h"

#include <glib-unix.h>
#include <signal.h>

namespace pelbo {
namespace {

struct Watch {
    int signal_number;
    std::function<void(int)>* handler;
};

gboolean on_signal(gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    (*watch->handler)(watch->signal_number);
    return G_SOURCE_CONTINUE;  // a second signal asks again
}

}  // namespace

void handle_termination_signals(std::function<void(int)> handler) {
    auto* shared = new std::function<void(int)>(std::move(handler));  // lives for the whole run
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT})
        g_unix_signal_add(signal_number, on_signal, new Watch{signal_number, shared});
}

}  // namespace pelbo
