// Start at login: an XDG autostart entry for the current user that starts
// this program without arguments. The program keeps no copy of whether it is
// on; every answer looks at the entry again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelbo {

struct App;

// $XDG_CONFIG_HOME/autostart/<identifier>.desktop
std::filesystem::path autostart_entry_path(std::string_view identifier);

// One argument of an Exec line, quoted by the Desktop Entry rules when it
// holds a reserved character ("%" always doubled), then escaped as a string
// value of the file, so that a launcher hands back exactly `argument`.
std::string desktop_exec_argument(std::string_view argument);

// The whole entry for a program at `program`.
std::string autostart_entry_text(std::string_view program);

// Whether the entry exists; none when that cannot be told.
std::optional<bool> login_item_state(const std::filesystem::path& entry);

// Writes the entry through a staging file and a rename; false on failure.
bool make_login_item(const std::filesystem::path& entry, std::string_view program);
// Removes the entry; false when it stays.
bool remove_login_item(const std::filesystem::path& entry);

// Whether start at login is on; false when that cannot be told.
bool autostart_enabled(App& app);

// settings_toggle_autostart.
void register_login_item_commands();

}  // namespace pelbo
