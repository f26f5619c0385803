/*
 * Serves the two URI schemes of the web context on the main loop. Page GETs go to serve_page.
 * POSTs to the upload address go to the shell's SentBytes, but only from a view that is an open
 * window showing an own page. Asset requests read files that resolve_asset_path places inside the
 * data folder. Each path ends the request through answer_scheme_request or fail_scheme_request.
 */
#include "shell/page_schemes.h"

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/app.h"
#include "core/json_files.h"
#include "pages/pages.h"
#include "shell/gobject_ptr.h"
#include "shell/sent_bytes.h"
#include "shell/shell_window.h"

namespace pelbo {

void answer_scheme_request(WebKitURISchemeRequest* request, const std::string& bytes,
                           const std::string& content_type,
                           const std::vector<std::pair<std::string, std::string>>& headers) {
    // The memory stream takes its own reference to the bytes, so this one is dropped at once.
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    auto stream = g_object_ptr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(data));
    g_bytes_unref(data);
    auto response = g_object_ptr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(bytes.size())));
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    SoupMessageHeaders* soup = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // With headers of its own the response takes its type from them.
    soup_message_headers_append(soup, "Content-Type", content_type.c_str());
    // Extra headers are appended, not replaced: a name already present would be sent twice.
    for (const auto& [name, value] : headers) soup_message_headers_append(soup, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), soup);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void fail_scheme_request(WebKitURISchemeRequest* request, const char* message) {
    // Every refusal, not only a missing asset, is reported as G_IO_ERROR_NOT_FOUND; only the
    // message tells them apart.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

namespace {

// A POST to the upload address from one of our own pages; every other POST
// to the scheme is refused.
void on_post(WebKitURISchemeRequest* request, GtkShell& shell) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    GtkShell::Window* window = view ? shell.window_of_view(view) : nullptr;
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    // All checks must pass: the exact upload path, a view the shell still counts as an open
    // window, and that view showing an own page. A POST from a closed window or a foreign page is
    // refused before any byte is read.
    if (!path || std::string_view(path) != kSentBytesPath || !window || !page || !is_own_page_uri(page)) {
        fail_scheme_request(request, "not allowed");
        return;
    }
    // The owner is label plus instance, so a later window that reuses the label cannot claim the
    // token.
    shell.sent_bytes().receive(request, sent_bytes_owner(*window));
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // A request without a method is served as a GET.
    if (method && std::string_view(method) != "GET") {
        if (std::string_view(method) == "POST") on_post(request, *static_cast<GtkShell*>(data));
        else fail_scheme_request(request, "not allowed");
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto page = serve_page(path ? path : "");
    if (!page) {
        fail_scheme_request(request, "asset not found");
        return;
    }
    std::vector<std::pair<std::string, std::string>> headers;
    if (!page->csp.empty()) headers.emplace_back("Content-Security-Policy", page->csp);
    headers.emplace_back("Cache-Control", "no-store");
    answer_scheme_request(request, page->bytes, page->content_type, headers);
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<App*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto file = resolve_asset_path(data_dir(*app), path ? path : "");
    if (!file) {
        fail_scheme_request(request, "asset outside the data folder");
        return;
    }
    // A file that fails to open leaves the stream failed without end of file, so it is refused. An
    // empty file reaches end of file and is answered with zero bytes.
    std::ifstream in(*file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        fail_scheme_request(request, "asset unreadable");
        return;
    }
    // The allow-origin header lets the page origin, a different scheme, read the asset through
    // CORS.
    answer_scheme_request(request, bytes, content_type_for(file->filename().string()),
                  {{"Access-Control-Allow-Origin", std::string(kPageOrigin)}, {"Cache-Control", "no-store"}});
}

}  // namespace

// Neither registration passes a destroy function, so the shell and the App must outlive the
// context.
void register_page_schemes(WebKitWebContext* context, App& app, GtkShell& shell) {
    webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), on_page_request, &shell,
                                           nullptr);
    webkit_web_context_register_uri_scheme(context, std::string(kAssetScheme).c_str(), on_asset_request, &app,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Both schemes are marked secure and CORS-enabled, so pages may fetch across the two of them.
    for (std::string_view scheme : {kPageScheme, kAssetScheme}) {
        std::string s(scheme);
        webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
    }
}

}  // namespace pelbo
