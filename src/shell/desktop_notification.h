// Desktop notifications through libnotify (org.freedesktop.Notifications on
// the session bus).
#pragma once

#include <string>

namespace pelbo {

// Shows one notification; answers an error text, empty when it was shown.
// Blocks while the server answers: call it off the main thread. Calls from
// several threads take turns.
std::string show_desktop_notification(const std::string& summary, const std::string& body);

}  // namespace pelbo
