// pick_file_link and open_url. The file dialog answers when it closes (the
// reply is kept until then); links open through the desktop's default
// handler, never through a shell, and only in the forms openable_uri allows.
#include "memos/memo_commands.h"

#include <filesystem>
#include <memory>
#include <string_view>

#include <glib.h>

#include "core/app.h"
#include "core/router.h"
#include "core/shell.h"

namespace pelbo {
namespace {

namespace fs = std::filesystem;

// Bytes that never belong in an address handed on: controls, space, DEL.
bool has_blank_or_control(std::string_view s) {
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7f) return true;
    return false;
}

// The scheme of "scheme:rest" lower-cased, or empty when the text has none.
std::string scheme_of(std::string_view s) {
    const size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        const char c = s[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(i > 0 && other)) return {};
        scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return scheme;
}

bool web_address_with_host(const std::string& link) {
    GUri* uri = g_uri_parse(link.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    const char* host = g_uri_get_host(uri);
    const bool ok = host && *host;
    g_uri_unref(uri);
    return ok;
}

std::optional<std::string> local_file_uri(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::nullopt;
    std::error_code ec;
    if (!fs::exists(fs::path(path), ec) || ec) return std::nullopt;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return std::nullopt;
    std::string out(uri);
    g_free(uri);
    return out;
}

void pick_file_link(App& app, CommandCall& call, const Args&) {
    std::shared_ptr<Reply> reply = call.reply;
    if (!app.shell) {
        reply->resolve(nullptr);
        return;
    }
    FileDialogSpec spec;
    spec.title = "파일에 링크 걸기";
    app.shell->choose_file(app.shell->find_window(call.caller), spec, [reply](std::optional<std::string> path) {
        if (path && !path->empty())
            reply->resolve(file_link_text(*path));
        else
            reply->resolve(nullptr);
    });
}

void open_url(App& app, CommandCall& call, const Args& args) {
    // Refused links are dropped quietly; the page is never told either way.
    if (auto uri = openable_uri(args.text("url")); uri && app.shell) app.shell->open_with_system(*uri);
    call.reply->resolve(nullptr);
}

}  // namespace

std::optional<std::string> openable_uri(const std::string& link) {
    if (link.empty()) return std::nullopt;
    if (link.front() == '/') return local_file_uri(link);
    if (has_blank_or_control(link)) return std::nullopt;
    const std::string scheme = scheme_of(link);
    if (scheme == "http" || scheme == "https") {
        const std::string_view rest = std::string_view(link).substr(scheme.size() + 1);
        if (rest.substr(0, 2) != "//" || !web_address_with_host(link)) return std::nullopt;
        return link;
    }
    if (scheme == "mailto") {
        if (link.size() == scheme.size() + 1) return std::nullopt;
        return link;
    }
    return std::nullopt;
}

std::string file_link_text(const std::string& chosen_path) {
    gchar* valid = g_utf8_make_valid(chosen_path.data(), static_cast<gssize>(chosen_path.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

void register_memo_commands() {
    register_command("pick_file_link", pick_file_link);
    register_command("open_url", open_url);
}

}  // namespace pelbo
