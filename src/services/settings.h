// The settings window's native side: the window itself, the snapshot of
// every value it shows, and one command per control. Every setter changes
// the state and writes the settings record under the state lock, then tells
// the pages ("ui:" events), rebuilds the tray menu where the menu could show
// it, and sends "settings:changed" so an open settings window reads the
// snapshot again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_state.h"
#include "windows/openers.h"

namespace pelbo {

struct App;
using json = nlohmann::json;

extern const OpenerWindow kSettingsWindow;

// Opens the settings window centred on the pointer's monitor, or shows and
// focuses it when it is open. Main thread.
void open_settings_window(App& app);

// What the snapshot reads besides the state.
struct SnapshotExtras {
    bool autostart = false;
    std::optional<std::string> last_backup;
    bool hotkey_active = false;
};

// The snapshot object for these settings (keys in byte order). Percent values
// are rounded halves away from zero, sizes truncated; all saturate at the
// int32 range and NaN gives 0.
json settings_snapshot_value(const Settings& settings, const std::string& app_version, const SnapshotExtras& extras);

// The date part of the newest daily backup in `folder`: the greatest (byte
// order) file name of exactly 21 bytes that begins "memos-" and ends ".json",
// bytes 6 to 15 of it; none when no name qualifies or the folder cannot be
// listed.
std::optional<std::string> newest_backup_date(const std::filesystem::path& folder);

// Every settings_* command of the window except the fonts, backups and the
// panel size; settings_open as well.
void register_settings_commands();

}  // namespace pelbo
