// Quitting: the main page saves the memos it holds before the program ends,
// and the program ends anyway 1.5 s after the request, so quitting never
// depends on the page answering. Always exit code 0.
#pragma once

#include <chrono>

namespace pelbo {

struct App;

// How long a quit waits for the main page's save at most.
inline constexpr std::chrono::milliseconds kQuitFlushWait{1500};

// Ends the program through the event loop.
void end_program(App& app);

// Sends "app:flush-save" to the pages and ends the program after
// kQuitFlushWait (the page's quit_confirm ends it sooner); without a main
// window it ends at once.
void quit_with_flush(App& app);

// A quit asked for by a signal (logout, shutdown, a closed terminal).
void quit_on_signal(App& app, int signal_number);

// Writes what the native side holds (the settings record) when the program
// must end without its pages, e.g. when the display went away. Never waits
// more than about a second for the state lock.
void save_native_state(App& app);

// quit_app and quit_confirm.
void register_quit_commands();

}  // namespace pelbo
