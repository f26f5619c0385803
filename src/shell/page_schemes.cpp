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

namespace pelbo {
namespace {

void send_response(WebKitURISchemeRequest* request, const std::string& bytes, const std::string& content_type,
                   const std::vector<std::pair<std::string, std::string>>& headers) {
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
    for (const auto& [name, value] : headers) soup_message_headers_append(soup, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), soup);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void fail_request(WebKitURISchemeRequest* request, const char* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void on_page_request(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto page = serve_page(path ? path : "");
    if (!page) {
        fail_request(request, "asset not found");
        return;
    }
    std::vector<std::pair<std::string, std::string>> headers;
    if (!page->csp.empty()) headers.emplace_back("Content-Security-Policy", page->csp);
    headers.emplace_back("Cache-Control", "no-store");
    send_response(request, page->bytes, page->content_type, headers);
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<App*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto file = resolve_asset_path(data_dir(*app), path ? path : "");
    if (!file) {
        fail_request(request, "asset outside the data folder");
        return;
    }
    std::ifstream in(*file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        fail_request(request, "asset unreadable");
        return;
    }
    send_response(request, bytes, content_type_for(file->filename().string()),
                  {{"Access-Control-Allow-Origin", std::string(kPageOrigin)}, {"Cache-Control", "no-store"}});
}

}  // namespace

void register_page_schemes(WebKitWebContext* context, App& app) {
    webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), on_page_request, nullptr,
                                           nullptr);
    webkit_web_context_register_uri_scheme(context, std::string(kAssetScheme).c_str(), on_asset_request, &app,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (std::string_view scheme : {kPageScheme, kAssetScheme}) {
        std::string s(scheme);
        webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
    }
}

}  // namespace pelbo
