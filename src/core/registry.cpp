/*
 * Holds the window registry and its mutex in a function-local static, giving access only through a
 * guard that keeps the mutex locked, and keeps the application pointer beside it in an atomic.
 * Registration, lookup and reset each lock the registry only for their own short step.
 */
#include "core/registry.h"

#include <atomic>

#include "core/app.h"
#include "core/window_kinds.h"

namespace pelbo {
namespace {

struct RegistryHolder {
    std::mutex mutex;
    WindowRegistry table;
};

RegistryHolder& holder() {
    static RegistryHolder instance;
    return instance;
}

std::atomic<App*> g_application{nullptr};

}  // namespace

WindowRegistryGuard lock_window_registry() {
    auto& h = holder();
    return WindowRegistryGuard(h.mutex, h.table);
}

uint64_t register_window_handle(App& app, const WindowHandle& window) {
    App* expected = nullptr;
    // Only the first registration stores its App; later calls find a non-null value and change
    // nothing.
    g_application.compare_exchange_strong(expected, &app);

    auto guard = lock_window_registry();
    WindowRegistry& reg = guard.table();
    uint64_t id = 0;
    if (auto it = reg.labels.find(window.label); it != reg.labels.end()) {
        id = it->second;
    } else {
        // Pre-increment makes the first id 1, so 0 is never a registered id.
        id = ++reg.counter;
        reg.labels.emplace(window.label, id);
    }
    // A label seen before keeps its id; only the handle stored under it is replaced.
    reg.windows[id] = window;
    return id;
}

std::optional<WindowHandle> registry_window(uint64_t id) {
    auto guard = lock_window_registry();
    const auto& windows = guard.table().windows;
    auto it = windows.find(id);
    if (it == windows.end()) return std::nullopt;
    // The handle is copied out, so it stays usable after the guard releases the lock.
    return it->second;
}

App* application_handle() { return g_application.load(); }

void notify_settings_changed(App& app) {
    if (app.shell == nullptr) return;
    // Without a shell or an open settings window, nothing is sent.
    if (!app.shell->find_window(window_label(WindowKind::Settings))) return;
    app.shell->send_event("settings:changed", nullptr);
}

void reset_window_registry() {
    auto guard = lock_window_registry();
    guard.table() = WindowRegistry{};
    g_application.store(nullptr);
}

}  // namespace pelbo
