// The global hotkey over keybinder (X11 key grabs on the root window).
#pragma once

namespace pelbo {

struct App;

// Installs keybinder as the hotkey facility; its presses go to
// on_global_shortcut. Main thread, after the toolkit is up.
void shell_install_hotkeys(App& app);

}  // namespace pelbo
