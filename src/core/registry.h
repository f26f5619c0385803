// The process-wide window registry: a stable id per window label and the
// latest handle under each id, so worker threads can reach windows; beside it
// the process-wide application handle, set by the first registration.
//
// Lock order: the state lock first, then the registry lock; the registry lock
// is held only to add an entry or copy a handle, never across a window call,
// and the state lock is never taken while it is held. A worker thread releases
// the state lock before any window query (queries wait for the main thread).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/shell.h"

namespace pelbo {

struct App;

struct WindowRegistry {
    uint64_t counter = 0;                                 // the last id handed out
    std::unordered_map<std::string, uint64_t> labels;     // every label ever registered
    std::unordered_map<uint64_t, WindowHandle> windows;   // the latest handle per id
};

// The registry, locked for as long as the guard lives.
class WindowRegistryGuard {
public:
    explicit WindowRegistryGuard(std::mutex& mutex, WindowRegistry& table) : lock_(mutex), table_(&table) {}
    WindowRegistry& table() { return *table_; }

private:
    std::unique_lock<std::mutex> lock_;
    WindowRegistry* table_;
};

// Creates the table on first use and locks it.
WindowRegistryGuard lock_window_registry();

// Registers the window under its label and answers its id: ids start at 1 and
// are never reused; a label keeps its first id for the whole run; the newest
// handle replaces the one stored under that id. The first call also stores
// &app as the process-wide application handle. Any thread.
uint64_t register_window_handle(App& app, const WindowHandle& window);

// A copy of the handle registered under the id; none for 0 or an unknown id.
std::optional<WindowHandle> registry_window(uint64_t id);

// The application handle stored by the first registration, or null before it.
App* application_handle();

// Sends "settings:changed" (no payload) when a "settings" window exists.
void notify_settings_changed(App& app);

// Forgets every entry, the id counter and the application handle. Tests only:
// an App that a test destroyed must not stay reachable from the process.
void reset_window_registry();

}  // namespace pelbo
