// check_update and install_update, and whether this copy may update itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "services/updater.h"

namespace pelbo {

// The updater settings for this run (from the application configuration);
// set once at start, before any command runs.
void configure_updates(const UpdaterSettings& settings);

// A copy whose executable's path (lower-cased) contains "windowsapps".
bool is_store_build();
bool is_store_build_path(const std::string& executable_path);

// Whether this copy offers and installs updates: not a store build, and the
// user can replace its executable (a system package's folder is not
// writable). The tray leaves out its update item when this is false.
bool self_update_allowed();

// This process's executable, links resolved; none when it cannot be told.
std::optional<std::filesystem::path> own_executable_path();

// check_update and install_update. Calling it again changes nothing.
void register_update_commands();

}  // namespace pelbo
