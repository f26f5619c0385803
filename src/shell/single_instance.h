// One running program per data folder. The first start holds a lock on a file
// in the folder for its whole run and owns a session-bus name derived from the
// folder; a later start finds the lock, asks the first (through that name) to
// show its main window, and ends without touching any file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace pelbo {

enum class InstanceRole { First, Later };

// The session-bus name for a data folder: `identifier` + ".f" + 16 hex digits
// of the folder's SHA-256; a valid application id for any folder.
std::string instance_bus_name(const std::string& identifier, const std::filesystem::path& folder);

// Claims the data folder. First: this process holds the lock, and
// `show_request` runs on the main loop whenever a later start asks. Later:
// another process holds it and was asked to show its main window.
InstanceRole claim_data_folder(const std::filesystem::path& folder, const std::string& identifier,
                               std::function<void()> show_request);

}  // namespace pelbo
