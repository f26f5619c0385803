// The command channel of one window: the page's calls of application commands
// and of its own window (close, start a drag), each answered exactly once.
#pragma once

#include "shell/shell_window.h"

namespace pelbo {

struct App;

// Connects the two script-message handlers of the window's content manager.
void attach_command_channel(WebKitUserContentManager* content, App& app, GtkShell::Window* window);

}  // namespace pelbo
