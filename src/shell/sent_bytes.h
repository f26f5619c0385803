// The way a page sends a large byte argument ahead of its command: a POST of
// the bytes to the page scheme's upload address, answered with a token that
// the command message then names. A request body crosses from the web process
// as bytes; the same bytes in a message would cross as a text several times
// their size, which WebKit copies and converts on both sides.
#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pending_bytes.h"
#include "shell/shell_window.h"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace pelbo {

struct App;

// Whom sent bytes belong to: one window, not a later one of the same name.
inline std::string sent_bytes_owner(const GtkShell::Window& window) {
    return window.label + "#" + std::to_string(window.instance);
}

// Main thread only.
class SentBytes {
public:
    explicit SentBytes(App& app, PendingBytes::Limits limits = {});
    ~SentBytes();
    SentBytes(const SentBytes&) = delete;
    SentBytes& operator=(const SentBytes&) = delete;

    // Reads the body of an upload request from the window `owner` and
    // answers the token as text, or ends the request with an error (too
    // large, unreadable).
    void receive(WebKitURISchemeRequest* request, std::string owner);

    // The bytes of `token`, when `owner` sent them; taken out.
    std::optional<std::vector<uint8_t>> claim(std::string_view token, std::string_view owner);

private:
    void schedule_expiry();

    App& app_;
    PendingBytes pending_;
    guint expiry_source_ = 0;
};

}  // namespace pelbo
