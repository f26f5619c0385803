// Desktop notifications: the notify command. The notification itself goes
// through a sender the shell provides, so the logic here needs no desktop.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pelbo {

// Shows one notification with a plain-text summary and body; answers an
// error text when it could not be shown, empty on success. Runs on a worker
// thread and may block while the notification server answers.
using NotificationSender = std::function<std::string(const std::string& summary, const std::string& body)>;

// The body as the server gets it: servers that read markup in bodies get
// the text with its markup characters escaped, so a memo title such as
// "<b>a</b> & b" shows as typed; others get it unchanged.
std::string notification_body(std::string_view text, bool server_reads_markup);

// notify {title, body}: answers null at once, shows the main window, and
// hands the notification to `sender` off the main thread (one at a time, in
// order). A failure is logged and otherwise ignored.
void register_notify_commands(NotificationSender sender);

}  // namespace pelbo
