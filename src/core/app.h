// The application handle that commands, worker threads and the set-up hook share.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "config/identity.h"
#include "core/app_state.h"
#include "core/damaged_files.h"
#include "core/memo_copy.h"

namespace pelbo {

class Shell;

struct App {
    // Platform facilities (windows, events, main-thread posting). Set once at start.
    Shell* shell = nullptr;
    // The per-user data folder's parent; the data folder is this + identifier.
    std::filesystem::path user_data_base;
    std::string identifier{kAppIdentifier};
    std::string version{kAppVersion};

    std::mutex state_mutex;
    AppState state;

    // Damaged data files set aside in this run and the notices about them.
    DataFileGuard data_files;

    // The memo array as the main page last loaded or saved it.
    MemoCopy memo_copy;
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
