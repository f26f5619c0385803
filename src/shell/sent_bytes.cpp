#include "shell/sent_bytes.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <utility>

#include "core/debug_log.h"
#include "shell/page_schemes.h"

namespace pelbo {
namespace {

constexpr gsize kChunk = gsize{1} << 20;

}  // namespace

SentBytes::SentBytes(App& app, PendingBytes::Limits limits) : app_(app), pending_(limits) {}

SentBytes::~SentBytes() {
    if (expiry_source_) g_source_remove(expiry_source_);
}

// The body of a page's Uint8Array is in memory already (WebKit hands it over
// as a stream over its form data): reading it here is a copy, far quicker
// than a round through a worker thread.
void SentBytes::receive(WebKitURISchemeRequest* request, std::string owner) {
    const size_t most = pending_.limits().max_one;
    std::vector<uint8_t> bytes;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        const goffset announced = soup_message_headers_get_content_length(headers);
        if (announced > static_cast<goffset>(most)) {
            fail_scheme_request(request, "too large");
            return;
        }
        // One byte more, so that reading all of it ends short: no regrowth.
        if (announced > 0) bytes.resize(static_cast<size_t>(announced) + 1);
    }
    size_t filled = 0;
    auto body = g_object_ptr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    while (body) {
        if (filled == bytes.size()) bytes.resize(filled + kChunk);
        gsize got = 0;
        GError* error = nullptr;
        const gboolean ok =
            g_input_stream_read_all(body.get(), bytes.data() + filled, bytes.size() - filled, &got, nullptr, &error);
        filled += got;
        if (!ok) {
            debug_log(app_, std::string("보낸 바이트를 읽지 못함: ") + error->message);
            g_error_free(error);
            fail_scheme_request(request, "unreadable");
            return;
        }
        if (filled > most) {
            fail_scheme_request(request, "too large");
            return;
        }
        if (filled < bytes.size()) break;  // a short read: the end of the body
    }
    bytes.resize(filled);
    auto token = pending_.hold(std::move(owner), std::move(bytes), PendingBytes::Clock::now());
    if (!token) {
        fail_scheme_request(request, "too large");
        return;
    }
    answer_scheme_request(request, *token, "text/plain", {{"Cache-Control", "no-store"}});
    schedule_expiry();
}

std::optional<std::vector<uint8_t>> SentBytes::claim(std::string_view token, std::string_view owner) {
    return pending_.claim(token, owner, PendingBytes::Clock::now());
}

// What nobody claimed (a page that went away between its upload and its
// command) is let go at its time, not kept until the next upload.
void SentBytes::schedule_expiry() {
    if (expiry_source_) return;
    auto next = pending_.expire(PendingBytes::Clock::now());
    if (!next) return;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - PendingBytes::Clock::now());
    expiry_source_ = g_timeout_add(
        static_cast<guint>(std::max<int64_t>(wait.count(), 0) + 1),
        [](gpointer data) {
            auto* self = static_cast<SentBytes*>(data);
            self->expiry_source_ = 0;
            self->schedule_expiry();
            return G_SOURCE_REMOVE;
        },
        this);
}

}  // namespace pelbo
