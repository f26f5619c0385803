// Start-up of the GTK shell: toolkit initialisation on X11, the platform
// facilities, the configured window and the event loop.
#pragma once

#include <filesystem>
#include <functional>

#include "core/shell.h"

namespace pelbo {

struct App;

// Prepares Xlib for threads and GTK on its X11 backend; call first in main.
// Answers false when no display can be opened.
bool shell_init(int* argc, char*** argv);

// The per-user data folder's parent (XDG data home).
std::filesystem::path shell_user_data_base();

// Registers the platform facilities in start-up order: notifications,
// dialogs, the system opener, self-update, start at login, global shortcuts.
void shell_register_facilities();

// Makes the default window icon (also the tray's picture) from PNG bytes.
void shell_set_default_icon(const App& app, const std::string& png);

// Creates the shell for the app (sets app.shell).
Shell& shell_create(App& app);

// Runs the event loop. At its first event the configured window is built from
// `main_window` and then `setup` runs on the main thread. Never returns while
// the program runs.
[[noreturn]] void shell_run(App& app, const WindowSpec& main_window, std::function<void()> setup);

// File name, size and modification time of the running executable.
struct ExecutableInfo {
    std::string name;
    uintmax_t size = 0;
    int64_t mtime = 0;
};
std::optional<ExecutableInfo> executable_info();

}  // namespace pelbo
