// Finding a page's inline scripts and their policy hashes. Shared by the
// build-time embedder and the unit tests, so both see the same scripts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

namespace pelbo::inline_scripts {

namespace detail {

inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Case-insensitive "text at pos starts with word" (word is lower case).
inline bool starts_with_ci(std::string_view text, std::size_t pos, std::string_view word) {
    if (pos > text.size() || text.size() - pos < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[pos + i]) != word[i]) return false;
    return true;
}

inline std::size_t find_ci(std::string_view text, std::size_t from, std::string_view word) {
    for (std::size_t pos = from; pos < text.size(); ++pos)
        if (starts_with_ci(text, pos, word)) return pos;
    return std::string_view::npos;
}

// A tag name ends at white space, "/" or ">" (so "<scripts>" is not a script).
inline bool ends_tag_name(std::string_view text, std::size_t pos) {
    return pos >= text.size() || is_space(text[pos]) || text[pos] == '/' || text[pos] == '>';
}

// Reads the attributes of an opening tag from pos (just after the tag name).
// Answers the position after the closing ">" (npos when the tag never closes)
// and whether an attribute named "src" is present. Quoted values may hold ">".
inline std::size_t scan_attributes(std::string_view text, std::size_t pos, bool& has_src) {
    has_src = false;
    while (pos < text.size()) {
        char c = text[pos];
        if (c == '>') return pos + 1;
        if (is_space(c) || c == '/') {
            ++pos;
            continue;
        }
        std::size_t name_start = pos;
        while (pos < text.size() && !is_space(text[pos]) && text[pos] != '=' && text[pos] != '>' &&
               text[pos] != '/')
            ++pos;
        std::string_view name = text.substr(name_start, pos - name_start);
        if (name.size() == 3 && starts_with_ci(name, 0, "src")) has_src = true;
        while (pos < text.size() && is_space(text[pos])) ++pos;
        if (pos < text.size() && text[pos] == '=') {
            ++pos;
            while (pos < text.size() && is_space(text[pos])) ++pos;
            if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
                std::size_t close = text.find(text[pos], pos + 1);
                if (close == std::string_view::npos) return std::string_view::npos;
                pos = close + 1;
            } else {
                while (pos < text.size() && !is_space(text[pos]) && text[pos] != '>') ++pos;
            }
        }
    }
    return std::string_view::npos;
}

}  // namespace detail

// The texts of the page's <script> elements that have no src attribute, in
// document order, each exactly as stored between the opening tag's ">" and
// "</script". Scripts inside HTML comments are not scripts; an element whose
// end tag is missing runs to the end of the text, as a browser reads it.
inline std::vector<std::string> extract_inline_scripts(std::string_view html) {
    using namespace detail;
    std::vector<std::string> scripts;
    std::size_t pos = 0;
    while (pos < html.size()) {
        std::size_t lt = html.find('<', pos);
        if (lt == std::string_view::npos) break;
        if (html.compare(lt, 4, "<!--") == 0) {
            std::size_t end = html.find("-->", lt + 4);
            if (end == std::string_view::npos) break;
            pos = end + 3;
            continue;
        }
        if (!starts_with_ci(html, lt + 1, "script") || !ends_tag_name(html, lt + 7)) {
            pos = lt + 1;
            continue;
        }
        bool has_src = false;
        std::size_t body = scan_attributes(html, lt + 7, has_src);
        if (body == std::string_view::npos) break;
        std::size_t end = body;
        while (true) {
            end = find_ci(html, end, "</script");
            if (end == std::string_view::npos || ends_tag_name(html, end + 8)) break;
            end += 8;
        }
        std::size_t body_end = end == std::string_view::npos ? html.size() : end;
        if (!has_src) scripts.emplace_back(html.substr(body, body_end - body));
        if (end == std::string_view::npos) break;
        pos = end + 8;
    }
    return scripts;
}

// "sha256-" + base64 of the SHA-256 of the text (the policy source, unquoted).
inline std::string script_hash(std::string_view script) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(script.data()),
                      static_cast<gssize>(script.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* encoded = g_base64_encode(digest, length);
    std::string hash = std::string("sha256-") + encoded;
    g_free(encoded);
    return hash;
}

// The hashes of a page's inline scripts in document order, each once.
inline std::vector<std::string> inline_script_hashes(std::string_view html) {
    std::vector<std::string> hashes;
    for (const std::string& script : extract_inline_scripts(html)) {
        std::string hash = script_hash(script);
        bool seen = false;
        for (const std::string& h : hashes) seen = seen || h == hash;
        if (!seen) hashes.push_back(std::move(hash));
    }
    return hashes;
}

}  // namespace pelbo::inline_scripts
