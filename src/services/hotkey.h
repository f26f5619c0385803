// The one global hotkey that shows or hides the docked window. The stored
// text is a combination like "ctrl+alt+K" or "alt+Space" (modifier words and
// one key token joined by "+", letter case ignored); the desktop's shortcut
// facility (src/shell) grabs it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelbo {

struct App;

// The desktop's global shortcut facility. Main thread only.
class HotkeyBackend {
public:
    virtual ~HotkeyBackend() = default;
    // Grabs the accelerator ("<Control><Alt>k"); false when it does not parse
    // or another program holds the key.
    virtual bool bind(const std::string& accelerator) = 0;
    virtual void unbind(const std::string& accelerator) = 0;
};

// Installs the facility (none: no hotkey can be registered). Its presses
// call on_global_shortcut.
void set_hotkey_backend(HotkeyBackend* backend);

// The facility's accelerator text for a stored combination: modifiers
// ctrl, alt, shift, super (also control, option, cmd, command, meta) in any
// case, the key as a page key token (K, 1, Space, ArrowUp, F1, Numpad1,
// Minus, ...) or an X key name. None when a part is not a modifier or no key
// is named.
std::optional<std::string> hotkey_accelerator(std::string_view combo);

// Registers the combination; true when it is grabbed now.
bool register_hotkey(const std::string& combo);
// Drops the combination if it is the one grabbed.
void unregister_hotkey(const std::string& combo);
// Whether the stored hotkey is grabbed now.
bool hotkey_active();

// At start: registers the stored hotkey; when it cannot be grabbed the main
// page is told with a toast (the text stays stored).
void register_stored_hotkey(App& app);

// A press of the hotkey: shows or hides the docked window.
void on_global_shortcut(App& app);

// settings_set_hotkey, and settings_hotkey_recording, with which the settings
// page lets go of the hotkey while it records a new one (so pressing the same
// keys records them instead of hiding the window) and takes it back after.
void register_hotkey_commands();

}  // namespace pelbo
