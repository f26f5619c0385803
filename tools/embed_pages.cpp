// Build step: compresses every file of ui/ with Brotli and writes the C++
// source of the embedded-page table (see src/shell/embedded_table.h).
//
//   pelbo_embed <ui-dir> <output.cpp>
//
// The output depends only on the files' names and bytes (sorted by key), so
// builds of the same ui/ give the same file.
//
// Two served files are kept as parts, joined in name order: the main page's
// script (ui/renderer/*.js, one file per behaviour, served as "/renderer.js")
// and the common style sheet (ui/style/*.css, one file per area, served as
// "/style.css"). A browser names only the joined file in its error messages,
// so renderer.js starts with a table of where each part begins; the page's
// own error handler (its first part) turns a line of the joined file back
// into the part's name and line. Notes (*.md) are not part of the interface.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <brotli/encode.h>

#include "inline_scripts.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string key;
    std::string bytes;
    std::string compressed;
    std::vector<std::string> hashes;
};

bool ends_with(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Editor leftovers: "x~", "#x#", ".#x" (Emacs), ".x.swp"/".swo"/".swx" (Vim).
bool is_editor_backup(const std::string& name) {
    if (name.empty()) return true;
    if (ends_with(name, "~")) return true;
    if (name.size() >= 2 && name.front() == '#' && name.back() == '#') return true;
    if (name.rfind(".#", 0) == 0) return true;
    if (name.front() == '.' && (ends_with(name, ".swp") || ends_with(name, ".swo") || ends_with(name, ".swx")))
        return true;
    return false;
}

bool is_note(const fs::path& path) { return path.extension() == ".md"; }

bool read_file(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool compress(const std::string& input, std::string& out) {
    std::size_t capacity = BrotliEncoderMaxCompressedSize(input.size());
    if (capacity == 0) capacity = input.size() + 1024;
    out.resize(capacity);
    std::size_t size = capacity;
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                               reinterpret_cast<const uint8_t*>(input.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        return false;
    out.resize(size);
    return true;
}

// A C++ string literal that is safe for any bytes (no trigraphs, no
// hex-escape run-on into a following digit).
std::string quote(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    out += '"';
    return out;
}

void write_bytes(std::ostream& os, const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        os << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
        if (i % 24 == 23) os << '\n';
    }
    os << '\n';
}

// A served file made of the parts in one folder of ui/.
struct Joined {
    const char* folder;     // inside ui/
    const char* extension;  // of the parts
    const char* key;        // the served file
    bool part_table;        // start with the table of part lines (scripts)
    std::vector<fs::path> parts;
};

// A part's name as a JavaScript string.
std::string js_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string banner(const Joined& joined, const std::string& name) {
    return joined.part_table ? "// ---- " + name + " ----\n" : "/* ---- " + name + " ---- */\n";
}

std::size_t line_count(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The parts in name order, each after a banner line naming it; a script
// starts with RENDERER_PARTS, [first line in the joined file, part name] per
// part, for the page's error handler.
bool join_parts(Joined& joined, std::string& out) {
    std::sort(joined.parts.begin(), joined.parts.end());
    std::vector<std::string> texts;
    for (const fs::path& part : joined.parts) {
        std::string bytes;
        if (!read_file(part, bytes)) {
            std::fprintf(stderr, "pelbo_embed: cannot read %s\n", part.c_str());
            return false;
        }
        if (!bytes.empty() && bytes.back() != '\n') bytes += '\n';
        texts.push_back(std::move(bytes));
    }
    std::string body;
    std::string table;
    const std::size_t header_lines = joined.part_table ? 3 : 0;  // two comment lines and the table
    std::size_t banner_line = header_lines + 1;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string name = joined.parts[i].filename().string();
        body += banner(joined, name) + texts[i];
        table += std::string(i == 0 ? "" : ",") + "[" + std::to_string(banner_line + 1) + "," + js_string(name) + "]";
        banner_line += 1 + line_count(texts[i]);
    }
    out.clear();
    if (joined.part_table) {
        out += "// " + std::string(joined.key + 1) + ": the parts of ui/" + joined.folder +
               "/ joined in name order at build time.\n";
        out += "// [first line in this file, part] for each part, so that errors can name their part.\n";
        out += "const RENDERER_PARTS = [" + table + "];\n";
    }
    out += body;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <ui-dir> <output.cpp>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path output = argv[2];

    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        std::fprintf(stderr, "pelbo_embed: %s is not a folder\n", root.c_str());
        return 1;
    }

    std::vector<Entry> entries;
    Joined joined_files[] = {
        {"renderer", ".js", "/renderer.js", true, {}},
        {"style", ".css", "/style.css", false, {}},
    };
    fs::recursive_directory_iterator it(root, ec);
    if (ec) {
        std::fprintf(stderr, "pelbo_embed: cannot read %s: %s\n", root.c_str(), ec.message().c_str());
        return 1;
    }
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            std::fprintf(stderr, "pelbo_embed: %s\n", ec.message().c_str());
            return 1;
        }
        const fs::path& path = it->path();
        if (!it->is_regular_file(ec) || is_editor_backup(path.filename().string()) || is_note(path)) continue;
        Joined* joined = nullptr;
        for (Joined& j : joined_files)
            if (path.parent_path() == root / j.folder) joined = &j;
        if (joined) {
            if (path.extension() == joined->extension) joined->parts.push_back(path);
            continue;
        }
        Entry entry;
        entry.key = "/" + path.lexically_relative(root).generic_string();
        if (!read_file(path, entry.bytes)) {
            std::fprintf(stderr, "pelbo_embed: cannot read %s\n", path.c_str());
            return 1;
        }
        if (!compress(entry.bytes, entry.compressed)) {
            std::fprintf(stderr, "pelbo_embed: cannot compress %s\n", path.c_str());
            return 1;
        }
        if (ends_with(entry.key, ".html"))
            entry.hashes = pelbo::inline_scripts::inline_script_hashes(entry.bytes);
        entries.push_back(std::move(entry));
    }
    for (Joined& joined : joined_files) {
        if (joined.parts.empty()) continue;
        Entry entry;
        entry.key = joined.key;
        if (!join_parts(joined, entry.bytes)) return 1;
        for (const Entry& e : entries) {
            if (e.key == entry.key) {
                std::fprintf(stderr, "pelbo_embed: ui%s and ui/%s/ both exist\n", joined.key, joined.folder);
                return 1;
            }
        }
        if (!compress(entry.bytes, entry.compressed)) {
            std::fprintf(stderr, "pelbo_embed: cannot compress %s\n", joined.key);
            return 1;
        }
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

    std::ostringstream os;
    os << "// Generated by pelbo_embed from ui/. Do not edit.\n"
       << "#include \"shell/embedded_table.h\"\n\n"
       << "namespace pelbo {\nnamespace {\n\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        os << "// " << e.key << " (" << e.bytes.size() << " bytes)\n";
        os << "const unsigned char kData" << i << "[] = {\n";
        write_bytes(os, e.compressed);
        os << "};\n";
        if (!e.hashes.empty()) {
            os << "const char* const kHashes" << i << "[] = {\n";
            for (const std::string& h : e.hashes) os << "  " << quote(h) << ",\n";
            os << "};\n";
        }
        os << '\n';
    }
    os << "}  // namespace\n\n";
    os << "const EmbeddedFile kEmbeddedFiles[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        os << "  {" << quote(e.key) << ", kData" << i << ", " << e.compressed.size() << ", " << e.bytes.size()
           << ", " << (e.hashes.empty() ? std::string("nullptr") : "kHashes" + std::to_string(i)) << ", "
           << e.hashes.size() << "},\n";
    }
    // An array cannot be empty; the count keeps the placeholder out of reach.
    if (entries.empty()) os << "  {\"\", nullptr, 0, 0, nullptr, 0},\n";
    os << "};\n\n";
    os << "const std::size_t kEmbeddedFileCount = " << entries.size() << ";\n\n";
    os << "}  // namespace pelbo\n";

    const std::string text = os.str();
    fs::create_directories(output.parent_path(), ec);
    fs::path staging = output;
    staging += ".tmp";
    {
        std::ofstream out(staging, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            std::fprintf(stderr, "pelbo_embed: cannot write %s\n", staging.c_str());
            return 1;
        }
    }
    fs::rename(staging, output, ec);
    if (ec) {
        std::fprintf(stderr, "pelbo_embed: cannot write %s: %s\n", output.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}
