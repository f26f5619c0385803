/*
 * Shows one notification through libnotify under a process-wide mutex. The body is prepared as
 * markup or plain text depending on whether the server advertises "body-markup", and a failure
 * comes back as the GError's message.
 */
#include "shell/desktop_notification.h"

#include <libnotify/notify.h>

#include <mutex>

#include "services/notify.h"
#include "shell/gobject_ptr.h"

namespace pelbo {
namespace {

// The capabilities are asked of the server on each call; both the list and its strings are freed.
bool server_reads_body_markup() {
    GList* caps = notify_get_server_caps();
    bool markup = false;
    for (GList* c = caps; c; c = c->next)
        if (g_strcmp0(static_cast<const char*>(c->data), "body-markup") == 0) markup = true;
    g_list_free_full(caps, g_free);
    return markup;
}

}  // namespace

std::string show_desktop_notification(const std::string& summary, const std::string& body) {
    // libnotify keeps one bus proxy for the process and is not made for
    // concurrent callers.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    // Answers an error instead of calling into libnotify before it is initialised.
    if (!notify_is_initted()) return "libnotify is not initialised";
    const std::string shown = notification_body(body, server_reads_body_markup());
    auto n = g_object_ptr<NotifyNotification>::adopt(notify_notification_new(summary.c_str(), shown.c_str(), nullptr));
    GError* error = nullptr;
    if (notify_notification_show(n.get(), &error)) return {};
    // The GError may be null on failure, so "unknown error" stands in.
    std::string text = error && error->message ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

}  // namespace pelbo
