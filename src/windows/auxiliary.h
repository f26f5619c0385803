// The hidden helper windows: the dock preview and calendar chip frame
// ("ghost"), the card that follows a peeled tab ("peel") and the auto-hide
// strip ("hint"). Each is built at its first use, not at start: their pages
// load in the main page's web process and would hold memory all day for a
// gesture that may never come. Once built, a window stays for the whole run.
#pragma once

namespace pelbo {

struct App;

// Each builds its window unless one with that label exists; a failed build
// is dropped (the gesture goes on without its window). Main thread, or a
// thread that holds no state lock.
void ensure_ghost_window(App& app);
void ensure_peel_window(App& app);
// The hint ignores the pointer from the moment it is built.
void ensure_hint_window(App& app);

}  // namespace pelbo
