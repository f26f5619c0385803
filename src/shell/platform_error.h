// A platform call the shell gives up on leaves its reason in the debug log.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>

#include "core/debug_log.h"

namespace pelbo {

// Logs "<call> failed: <message>" when there is an error, then frees it.
inline void log_platform_error(const App& app, std::string_view call, GError* error) {
    if (!error) return;
    std::string line(call);
    line += " failed: ";
    line += error->message ? error->message : "";
    debug_log(app, line);
    g_error_free(error);
}

}  // namespace pelbo
