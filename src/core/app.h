// The application handle that commands, worker threads and the set-up hook share.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "core/app_state.h"
#include "core/damaged_files.h"

namespace pelbo {

class Shell;

struct App {
    // Platform facilities (windows, events, main-thread posting). Set once at start.
    Shell* shell = nullptr;
    // The per-user data folder's parent; the data folder is this + identifier.
    std::filesystem::path user_data_base;
    std::string identifier = "com.pelbo.memo";
    std::string version = "1.1.1";

    std::mutex state_mutex;
    AppState state;

    // Damaged data files set aside in this run and the notices about them.
    DataFileGuard data_files;
};

// Runs fn(state) with the state lock held and answers its result.
template <typename Fn>
auto with_state(App& app, Fn&& fn) {
    std::lock_guard<std::mutex> lock(app.state_mutex);
    return fn(app.state);
}

// Writes the settings record as "settings.json"; the caller holds the state lock.
void settings_to_json(App& app, const AppState& state);

// Body of the deferred settings save: after 300 ms, writes the record once.
void save_settings_soon(App& app);

}  // namespace pelbo
