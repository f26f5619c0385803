/*
 * Serves the embedded pages and the data-folder files behind the two URI schemes, and builds the
 * addresses for them. A page request is trimmed, percent-decoded and looked up in an EmbeddedTable
 * along a fallback chain that ends at the main page. The entry is decompressed, typed by its
 * extension and, for HTML, given a Content-Security-Policy: the base policy with that entry's
 * script hashes added to script-src. Asset requests go the other way: the decoded path is made
 * canonical and must land on a regular file below the canonical data folder. asset_url_for builds
 * those asset addresses.
 */
#include "pages/pages.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "config/app_config.h"
#include "pages/embedded_table.h"

namespace pelbo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIndexKey = "/index.html";

// The table entry a page request is answered with, after the fallback chain.
const EmbeddedFile* resolve_page(const EmbeddedTable& table, std::string_view request_path) {
    // Only one trailing slash is dropped, so "settings/" is looked up as "settings".
    if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
    std::string name;
    if (std::optional<std::string> decoded = percent_decode(request_path))
        name = std::move(*decoded);
    // An undecodable path names no entry: it falls through to the main page.
    std::string_view trimmed = name;
    while (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
    // Paths made only of slashes, and empty paths, name the main page.
    if (trimmed.empty()) return table.find(kIndexKey);

    const std::string key = "/" + std::string(trimmed);
    // Example: "settings" tries "/settings", then "/settings.html", then "/settings/index.html",
    // and only then falls back to "/index.html"; the result is null only when the table has no
    // main page either.
    for (const std::string& candidate : {key, key + ".html", key + "/index.html"})
        if (const EmbeddedFile* file = table.find(candidate)) return file;
    return table.find(kIndexKey);
}

// Returns the base policy untouched when the entry has no hashes. Otherwise each hash is wrapped
// in single quotes and appended after the script-src directive.
std::string policy_with_hashes(const char* const* hashes, std::size_t count) {
    const std::string& base = base_content_security_policy();
    if (count == 0) return base;
    std::string extra;
    for (std::size_t i = 0; i < count; ++i) {
        extra += " '";
        extra += hashes[i];
        extra += '\'';
    }
    // Append to the script-src directive, wherever it stands in the list.
    std::string out;
    std::size_t start = 0;
    // Splits on "; ". After the last directive, start becomes size + 2, which ends the loop.
    // Example: "default-src 'self'; script-src 'self'" with hash h gives "default-src 'self';
    // script-src 'self' 'h'".
    while (start <= base.size()) {
        std::size_t end = base.find("; ", start);
        if (end == std::string::npos) end = base.size();
        std::string_view directive(base.data() + start, end - start);
        if (!out.empty()) out += "; ";
        out += directive;
        // The prefix test includes the trailing space, so a directive such as "script-src-elem"
        // does not match and gets no hashes.
        if (directive == "script-src" || directive.rfind("script-src ", 0) == 0) out += extra;
        start = end + 2;
    }
    return out;
}

// These are the URI unreserved characters; asset_url_for copies them unescaped.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Whether `inner` is `outer` or lies below it, compared component by component.
bool is_within(const fs::path& outer, const fs::path& inner) {
    // Comparing whole components means "/data" does not hold "/database", which a plain
    // string-prefix test would accept.
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *o != *i) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    // An empty path decodes to an empty string without calling GLib.
    if (text.empty()) return std::string();
    // g_uri_unescape_segment returns null on a malformed escape, and that becomes nullopt here.
    char* decoded = g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr);
    if (!decoded) return std::nullopt;
    std::string out(decoded);
    g_free(decoded);
    return out;
}

std::string page_content_security_policy(const EmbeddedTable& table, std::string_view key) {
    const EmbeddedFile* file = table.find(key);
    if (!file) return base_content_security_policy();
    return policy_with_hashes(file->script_hashes, file->script_hash_count);
}

std::string page_content_security_policy(std::string_view key) {
    return page_content_security_policy(compiled_embedded_table(), key);
}

std::optional<PageResponse> serve_page(std::string_view request_path) {
    return serve_page(compiled_embedded_table(), request_path);
}

std::optional<PageResponse> serve_page(const EmbeddedTable& table, std::string_view request_path) {
    const EmbeddedFile* file = resolve_page(table, request_path);
    if (!file) return std::nullopt;
    std::optional<std::string> bytes = decompress_embedded_file(*file);
    if (!bytes) return std::nullopt;

    PageResponse response;
    response.key = file->key;
    response.bytes = std::move(*bytes);
    response.content_type = content_type_for(response.key);
    // Only HTML responses carry a policy; every other type leaves csp empty.
    if (response.content_type.rfind("text/html", 0) == 0)
        response.csp = policy_with_hashes(file->script_hashes, file->script_hash_count);
    return response;
}

bool is_own_page_uri(std::string_view uri) {
    if (uri.substr(0, kPageOrigin.size()) != kPageOrigin) return false;
    if (uri.size() == kPageOrigin.size()) return true;
    const char next = uri[kPageOrigin.size()];
    return next == '/' || next == '?' || next == '#';
}

std::string page_name_of_uri(std::string_view uri) { return page_name_of_uri(compiled_embedded_table(), uri); }

std::string page_name_of_uri(const EmbeddedTable& table, std::string_view uri) {
    if (!is_own_page_uri(uri)) return {};
    std::string_view path = uri.substr(kPageOrigin.size());
    // std::string_view::npos is the largest value, so std::min picks whichever of '?' and '#'
    // comes first, or keeps the whole path when neither appears.
    path = path.substr(0, std::min(path.find('?'), path.find('#')));
    const EmbeddedFile* file = resolve_page(table, path);
    if (!file) return {};
    // Skips the key's leading "/", so "/settings.html" gives "settings.html".
    return std::string(file->key + 1);
}

std::optional<fs::path> resolve_asset_path(const fs::path& data_folder, std::string_view request_path) {
    std::optional<std::string> decoded = percent_decode(request_path);
    // The request path is the absolute file-system path itself, so it must start with "/" once
    // decoded.
    if (!decoded || decoded->empty() || decoded->front() != '/') return std::nullopt;

    std::error_code ec;
    // The data folder is made canonical too, so a folder reached through a symlink still compares
    // equal to the canonical target.
    const fs::path root = fs::canonical(data_folder, ec);
    if (ec || !fs::is_directory(root, ec)) return std::nullopt;
    const fs::path target = fs::canonical(fs::path(*decoded), ec);
    if (ec) return std::nullopt;
    // canonical follows symlinks, so a link inside the folder whose file lies outside it is
    // rejected by the containment test below.
    if (!fs::is_regular_file(target, ec) || ec) return std::nullopt;
    if (target == root || !is_within(root, target)) return std::nullopt;
    return target;
}

std::string content_type_for(std::string_view name) {
    // Only the last path component is examined, so a dot in a directory name never counts as an
    // extension.
    std::string_view file = name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
    std::size_t dot = file.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string ext(file.substr(dot + 1));
    // Extensions are lowercased, so "PHOTO.JPG" maps to "image/jpeg". Only the part after the last
    // dot counts: "a.tar.gz" looks up "gz", finds no entry and falls to octet-stream.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

    static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes = {{
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"bmp", "image/bmp"},
        {"ico", "image/x-icon"},
        {"avif", "image/avif"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"woff2", "font/woff2"},
        {"woff", "font/woff"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"wasm", "application/wasm"},
        {"map", "application/json; charset=utf-8"},
    }};
    for (const auto& [extension, type] : kTypes)
        if (extension == ext) return std::string(type);
    return "application/octet-stream";
}

std::string asset_url_for(const fs::path& absolute_path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string path = absolute_path.generic_string();
    std::string url(kAssetOrigin);
    // A relative path still gets a "/" after the origin.
    if (path.empty() || path.front() != '/') url += '/';
    for (unsigned char c : path) {
        if (c == '/' || is_unreserved(c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            // High nibble then low nibble: a space (0x20) becomes "%20".
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    return url;
}

}  // namespace pelbo
