// The embedded pages and how requests for them and for data-folder files
// (the asset scheme) are answered. Plain functions: no GTK here, so they are
// tested without a display.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelbo {

struct EmbeddedTable;

// The scheme and origin under which the embedded pages are served.
inline constexpr std::string_view kPageScheme = "pelbo";
inline constexpr std::string_view kPageOrigin = "pelbo://localhost";
// Where a page POSTs a large byte argument ahead of its command.
inline constexpr std::string_view kSentBytesPath = "/.bytes";
// The asset scheme for files of the data folder: "asset://localhost/" + the
// percent-encoded absolute path.
inline constexpr std::string_view kAssetScheme = "asset";
inline constexpr std::string_view kAssetOrigin = "asset://localhost";

struct PageResponse {
    std::string key;           // the table key that was served, e.g. "/index.html"
    std::string bytes;         // decompressed file contents
    std::string content_type;  // by extension, e.g. "text/html; charset=utf-8"
    std::string csp;           // Content-Security-Policy for HTML pages, else empty
};

// Answers a request path of the page scheme ("/", "", "settings", "/x%20y.js"):
// drops a trailing "/", percent-decodes, then looks up the name, name + ".html",
// name + "/index.html" and finally "index.html".
std::optional<PageResponse> serve_page(std::string_view request_path);
// The same over a given table (tests).
std::optional<PageResponse> serve_page(const EmbeddedTable& table, std::string_view request_path);

// Whether an address (a full URI) is one of the program's own pages.
bool is_own_page_uri(std::string_view uri);

// The page name ("index.html", "settings.html") of an own-page URI, or empty.
// The name is the entry the address is served with ("pelbo://localhost/" and
// "pelbo://localhost/settings?x" give "index.html" and "settings.html").
std::string page_name_of_uri(std::string_view uri);
std::string page_name_of_uri(const EmbeddedTable& table, std::string_view uri);

// Resolves a request path of the asset scheme to a regular file inside the
// data folder (decoded, made canonical, symlinks followed); none otherwise.
std::optional<std::filesystem::path> resolve_asset_path(const std::filesystem::path& data_folder,
                                                        std::string_view request_path);

// Content type of a file by its extension.
std::string content_type_for(std::string_view name);

// The asset address of an absolute path: every byte outside the unreserved
// characters and "/" percent-encoded ("/d/사진 1.png" -> "asset://localhost/d/%EC%82%AC...%201.png").
std::string asset_url_for(const std::filesystem::path& absolute_path);

// Percent-decoding of a URI path; none for a malformed escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view text);

// The Content-Security-Policy an HTML entry is served with: the base policy
// with the page's inline-script hashes added to script-src. The base policy
// for a key that is not in the table.
std::string page_content_security_policy(std::string_view key);
std::string page_content_security_policy(const EmbeddedTable& table, std::string_view key);

}  // namespace pelbo
