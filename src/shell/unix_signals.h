// Termination signals (SIGTERM at logout or shutdown, SIGHUP from a closed
// terminal, SIGINT) handled on the main loop instead of ending the process at
// once, so that the pages can save first.
#pragma once

#include <functional>

namespace pelbo {

// Runs `handler` with the signal's number on the main loop each time one of
// the three arrives.
void handle_termination_signals(std::function<void(int)> handler);

}  // namespace pelbo
