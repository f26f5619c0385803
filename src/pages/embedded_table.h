// The table of ui/ files compiled into the program. The build generates its
// definition (tools/embed_pages.cpp); entries are sorted by key in byte order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelbo {

struct EmbeddedFile {
    const char* key;                    // "/" + path inside ui/, e.g. "/skins/classic.css"
    const unsigned char* compressed;    // Brotli stream
    std::size_t compressed_size;
    std::size_t size;                   // bytes after decompression
    const char* const* script_hashes;   // HTML pages: "sha256-<base64>" per inline script
    std::size_t script_hash_count;
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

// A view of a sorted table: the compiled one, or one made by a test.
struct EmbeddedTable {
    const EmbeddedFile* files = nullptr;
    std::size_t count = 0;

    // Exact-key lookup ("/index.html"); null when absent.
    const EmbeddedFile* find(std::string_view key) const {
        const EmbeddedFile* begin = files;
        const EmbeddedFile* end = files + count;
        const EmbeddedFile* it = std::lower_bound(begin, end, key, [](const EmbeddedFile& e, std::string_view k) {
            return std::string_view(e.key) < k;
        });
        return (it != end && std::string_view(it->key) == key) ? it : nullptr;
    }
};

inline EmbeddedTable compiled_embedded_table() { return {kEmbeddedFiles, kEmbeddedFileCount}; }

inline const EmbeddedFile* find_embedded_file(std::string_view key) { return compiled_embedded_table().find(key); }

// The entry's bytes, decompressed into a fresh buffer; none when the stream
// is damaged or does not give exactly the recorded size.
std::optional<std::string> decompress_embedded_file(const EmbeddedFile& file);

}  // namespace pelbo
