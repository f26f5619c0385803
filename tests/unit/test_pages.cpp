/*
 * Tests the embedded page table and the page server. Every file under ui/ must be in the compiled
 * table with its exact bytes, with renderer/ and style/ each joined into one file. serve_page
 * resolves a request through a fallback chain and gives HTML pages a content security policy that
 * lists the SHA-256 hash of each inline script. FakeTable builds small tables the same way, so the
 * lookup rules can be checked on chosen names. Further tests cover own-page addresses, content
 * types by extension, asset addresses, and resolve_asset_path, which returns only canonical paths
 * of files inside the data folder.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "shell/embedded_table.h"
#include "shell/pages.h"
#include "temp_dir.h"
#include "tools/inline_scripts.h"

using namespace pelbo;
namespace fs = std::filesystem;

namespace {

// Three parent_path calls climb from tests/unit/test_pages.cpp to the source root, so the tests
// read the real ui/ folder in the source tree.
const fs::path kUiDir = fs::path(__FILE__).parent_path().parent_path().parent_path() / "ui";

// Splits a policy on "; " and keeps the first word of each directive, in order. For example,
// "default-src 'self'; img-src data:" gives default-src and img-src. On the last directive, start
// = end + 2 moves past the end of the text and stops the loop.
std::vector<std::string> directive_names(const std::string& policy) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < policy.size()) {
        std::size_t end = policy.find("; ", start);
        if (end == std::string::npos) end = policy.size();
        std::string directive = policy.substr(start, end - start);
        names.push_back(directive.substr(0, directive.find(' ')));
        start = end + 2;
    }
    return names;
}

// Returns the whole directive whose text starts with the name and a space, or an empty string. The
// space keeps script-src from matching a longer name such as script-src-elem.
std::string directive(const std::string& policy, const std::string& name) {
    std::size_t start = 0;
    while (start < policy.size()) {
        std::size_t end = policy.find("; ", start);
        if (end == std::string::npos) end = policy.size();
        std::string d = policy.substr(start, end - start);
        if (d.rfind(name + " ", 0) == 0) return d;
        start = end + 2;
    }
    return {};
}

// Compresses at quality 5 into a buffer of the library's worst-case size plus some room. size goes
// in as the capacity and comes back as the written length, to which out is cut.
std::string brotli(const std::string& bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                          reinterpret_cast<const uint8_t*>(bytes.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// A small table built the way the embedder builds one, so the lookup rules
// can be checked against names the real ui/ does not have.
class FakeTable {
public:
    // The first loop stores the keys, the compressed bytes and, for .html keys only, the inline
    // script hashes. Deques keep each stored string and vector at a fixed address as more are
    // added, and the raw pointers in entries_ rely on that. The second loop builds each entry from
    // those pointers, taking the uncompressed length from the source map.
    explicit FakeTable(const std::map<std::string, std::string>& files) {
        for (const auto& [key, bytes] : files) {
            keys_.push_back(key);
            data_.push_back(brotli(bytes));
            hashes_.push_back(key.size() > 5 && key.substr(key.size() - 5) == ".html"
                                  ? inline_scripts::inline_script_hashes(bytes)
                                  : std::vector<std::string>{});
        }
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            hash_ptrs_.emplace_back();
            for (const std::string& h : hashes_[i]) hash_ptrs_.back().push_back(h.c_str());
            entries_.push_back({keys_[i].c_str(), reinterpret_cast<const unsigned char*>(data_[i].data()),
                                data_[i].size(), files.at(keys_[i]).size(), hash_ptrs_.back().data(),
                                hash_ptrs_.back().size()});
        }
    }
    // The returned table points into this object, so the object must outlive every lookup made
    // through it.
    EmbeddedTable table() const { return {entries_.data(), entries_.size()}; }
    // Mutable access lets a test damage an entry's recorded sizes.
    std::vector<EmbeddedFile>& entries() { return entries_; }

private:
    std::deque<std::string> keys_, data_;
    std::deque<std::vector<std::string>> hashes_;
    std::deque<std::vector<const char*>> hash_ptrs_;
    std::vector<EmbeddedFile> entries_;
};

// The names are chosen to hit each lookup rule: both /docs.html and /docs/index.html, a folder
// index under /guide, a non-ASCII name with a space, and a peel page that mixes inline scripts, a
// src script and a style tag with a nonce.
const std::map<std::string, std::string> kFakeFiles = {
    {"/docs.html", "<p>docs page</p>"},
    {"/docs/index.html", "<p>docs index</p>"},
    {"/guide/index.html", "<p>guide</p>"},
    {"/index.html", "<!doctype html><title>Pelbo</title>"},
    {"/peel.html", "<body><style nonce=\"x\">b{}</style><script>\nboot();\n</script><script src=\"a.js\"></script>"
                   "<script>two()</script></body>"},
    {"/settings.html", "<body><script>theme()</script></body>"},
    {"/skins/classic.css", ":root{--sk-bg:#000}"},
    {"/한글 이름.js", "console.log('ok')"},
};

}  // namespace

// --- Inline scripts ----------------------------------------------------------

TEST(InlineScripts, ExtractsTheTextOfScriptsWithoutSrc) {
    struct Case {
        const char* html;
        std::vector<std::string> scripts;
    };
    // Any src attribute, even one without a value, makes a script external, while data-src does
    // not. Tag names match in any case, but only the exact name script. Quoted attribute values
    // may hold '>', comments are skipped, and a script closes only at a real </script. An
    // unterminated script yields the rest of the text, and an unterminated src tag yields nothing.
    const Case cases[] = {
        {"<script>a()</script>", {"a()"}},
        {"<script>\n  boot();\n</script>", {"\n  boot();\n"}},
        {"<script></script>", {""}},
        {"<script src=\"x.js\"></script><script>b()</script>", {"b()"}},
        {"<SCRIPT SRC=x.js></SCRIPT><Script>c()</sCrIpT >", {"c()"}},
        {"<script data-src=\"x.js\">d()</script>", {"d()"}},
        {"<script src>e()</script>", {}},
        {"<script type=\"module\" data-x='a>b'>f()</script>", {"f()"}},
        {"<scripts>no</scripts><script-x>no</script-x>", {}},
        {"<!-- <script>commented()</script> --><script>g()</script>", {"g()"}},
        {"<script>if (a</scriptx) h()</script>", {"if (a</scriptx) h()"}},
        {"<script>\"</div>\"</script><style nonce=\"n\">p{}</style>", {"\"</div>\""}},
        {"<script>open()", {"open()"}},
        {"<script src=\"x.js\"", {}},
        {"<p>no scripts</p>", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(inline_scripts::extract_inline_scripts(c.html), c.scripts) << c.html;
}

TEST(InlineScripts, HashesAreBase64Sha256OfTheExactText) {
    // A hash is "sha256-" followed by the base64 of the digest of the exact script text. Fixed
    // digests pin that encoding.
    EXPECT_EQ(inline_scripts::script_hash(""), "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    EXPECT_EQ(inline_scripts::script_hash("console.log(1)"), "sha256-CihokcEcBW4atb/CW/XWsvWwbTjqwQlE9nj9ii5ww5M=");
    // One space more is another script.
    EXPECT_NE(inline_scripts::script_hash("console.log(1) "), inline_scripts::script_hash("console.log(1)"));
    // Identical scripts are listed once, in document order otherwise.
    EXPECT_EQ(inline_scripts::inline_script_hashes("<script>console.log(1)</script><script></script>"
                                                   "<script>console.log(1)</script>"),
              (std::vector<std::string>{"sha256-CihokcEcBW4atb/CW/XWsvWwbTjqwQlE9nj9ii5ww5M=",
                                        "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="}));
}

// --- The compiled table against ui/ -----------------------------------------

TEST(EmbeddedTable, HoldsEveryUiFileWithItsExactBytes) {
    // The walk builds the list of expected keys while checking that each included file
    // decompresses to its source bytes.
    ASSERT_TRUE(fs::is_directory(kUiDir)) << kUiDir;
    std::vector<std::string> expected_keys;
    for (const auto& entry : fs::recursive_directory_iterator(kUiDir)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        // Editor leftovers stay out of the program.
        const bool backup = name.back() == '~' || name.rfind(".#", 0) == 0 ||
                            (name.size() > 1 && name.front() == '#' && name.back() == '#') ||
                            (name.front() == '.' && name.size() > 4 && name.substr(name.size() - 4, 3) == ".sw");
        // Backup names are those ending in '~', starting with ".#", wrapped in '#', or dot files
        // ending in ".sw" plus one character, such as ".a.swp". Markdown files are skipped too.
        if (backup || entry.path().extension() == ".md") continue;  // notes are not pages
        const fs::path folder = entry.path().parent_path();
        // Only files directly inside renderer/ or style/ are skipped. They are checked below
        // through the joined file.
        if (folder == kUiDir / "renderer" || folder == kUiDir / "style") continue;  // served joined
        // A key is the path relative to ui/, with forward slashes and a leading '/'.
        const std::string key = "/" + entry.path().lexically_relative(kUiDir).generic_string();
        expected_keys.push_back(key);
        const EmbeddedFile* file = find_embedded_file(key);
        ASSERT_NE(file, nullptr) << key;
        std::optional<std::string> bytes = decompress_embedded_file(*file);
        ASSERT_TRUE(bytes.has_value()) << key;
        EXPECT_TRUE(*bytes == TempDir::read(entry.path())) << key << " differs from its source";
    }
    // The main page's script and the common style sheet are served joined
    // from their parts, in name order.
    struct Joined {
        const char* folder;
        const char* extension;
        const char* key;
    };
    // Each joined file must contain every part's exact text, in sorted name order.
    for (const Joined& j : {Joined{"renderer", ".js", "/renderer.js"}, Joined{"style", ".css", "/style.css"}}) {
        std::vector<fs::path> parts;
        for (const auto& entry : fs::directory_iterator(kUiDir / j.folder))
            if (entry.path().extension() == j.extension) parts.push_back(entry.path());
        ASSERT_FALSE(parts.empty()) << j.folder;
        // Sorting the paths gives name order within the folder.
        std::sort(parts.begin(), parts.end());
        expected_keys.push_back(j.key);
        const EmbeddedFile* joined = find_embedded_file(j.key);
        ASSERT_NE(joined, nullptr) << j.key;
        const std::string bytes = decompress_embedded_file(*joined).value_or("");
        size_t at = 0;
        // Each part is searched from where the previous one was found, so a part that appears only
        // earlier fails the order check.
        for (const fs::path& part : parts) {
            size_t found = bytes.find(TempDir::read(part), at);
            ASSERT_NE(found, std::string::npos) << part << " is missing from " << j.key << " or out of order";
            at = found;
        }
    }
    // Sorted for the comparison with the table, whose keys must already be in order.
    std::sort(expected_keys.begin(), expected_keys.end());

    std::vector<std::string> table_keys;
    // kEmbeddedFiles is the compiled table, and its keys are collected in table order.
    for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) table_keys.emplace_back(kEmbeddedFiles[i].key);
    // Sorted, without duplicates, and nothing that is not in ui/.
    EXPECT_TRUE(std::is_sorted(table_keys.begin(), table_keys.end()));
    // On a sorted list, adjacent_find finds any duplicate key.
    EXPECT_EQ(std::adjacent_find(table_keys.begin(), table_keys.end()), table_keys.end());
    EXPECT_EQ(table_keys, expected_keys);
}

// The table at the top of renderer.js is what turns an error's line back
// into its part: each entry must name the line where its part's text starts.
TEST(EmbeddedTable, RendererPartTableNamesWhereEachPartStarts) {
    const EmbeddedFile* joined = find_embedded_file("/renderer.js");
    ASSERT_NE(joined, nullptr);
    // A failed decompression gives empty text, which then fails the search for the table line.
    const std::string bytes = decompress_embedded_file(*joined).value_or("");
    std::vector<std::string> lines;
    // Lines are split on '\n', and a trailing newline adds no empty last line.
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    const std::string prefix = "const RENDERER_PARTS = [";
    auto table = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    ASSERT_NE(table, lines.end());
    std::vector<std::pair<std::size_t, std::string>> entries;
    // Each entry looks like [line, "name"]. The search starts after the prefix's own '[', takes
    // the number up to the comma and the name between the next two quotes. For example, [[3,
    // "a.js"], [40, "b.js"]] gives (3, a.js) and (40, b.js).
    for (std::size_t at = table->find('[', prefix.size()); at != std::string::npos; at = table->find('[', at + 1)) {
        const std::size_t comma = table->find(',', at);
        const std::size_t open = table->find('"', comma);
        const std::size_t close = table->find('"', open + 1);
        entries.emplace_back(std::stoul(table->substr(at + 1, comma - at - 1)), table->substr(open + 1, close - open - 1));
    }

    std::vector<fs::path> parts;
    for (const auto& entry : fs::directory_iterator(kUiDir / "renderer"))
        if (entry.path().extension() == ".js") parts.push_back(entry.path());
    std::sort(parts.begin(), parts.end());
    // There must be one entry per renderer part, in sorted name order.
    ASSERT_EQ(entries.size(), parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto& [first, name] = entries[i];
        EXPECT_EQ(name, parts[i].filename().string());
        // Line numbers are 1-based and at least 2, since the line before a part holds its banner.
        // The part's text starts at lines[first - 1], and the banner is lines[first - 2].
        ASSERT_GE(first, 2u);
        ASSERT_LE(first, lines.size());
        // The part's text from that line on, right after its banner.
        std::string from_there;
        for (std::size_t l = first - 1; l < lines.size(); ++l) from_there += lines[l] + "\n";
        // The rest of the file from that line on must begin with the part's exact text.
        EXPECT_EQ(from_there.rfind(TempDir::read(parts[i]), 0), 0u) << name << " does not start at line " << first;
        EXPECT_NE(lines[first - 2].find(name), std::string::npos) << "no banner before " << name;
    }
}

TEST(EmbeddedTable, EveryHtmlPageGetsThePolicyOfItsOwnScripts) {
    // The base policy supplies the set of directives every page must keep.
    const std::string& base = base_content_security_policy();
    for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
        const std::string key = kEmbeddedFiles[i].key;
        if (key.size() < 5 || key.substr(key.size() - 5) != ".html") continue;
        // key.substr(1) drops the leading '/' to find the source file under ui/.
        const std::string source = TempDir::read(kUiDir / key.substr(1));
        std::optional<PageResponse> page = serve_page(key);
        ASSERT_TRUE(page.has_value()) << key;
        EXPECT_EQ(page->key, key);

        // The expected script-src is 'self' plus the quoted hash of each distinct inline script,
        // in the order the scripts first appear.
        std::string script_src = "script-src 'self'";
        for (const std::string& script : inline_scripts::extract_inline_scripts(source)) {
            const std::string source_hash = "'" + inline_scripts::script_hash(script) + "'";
            if (script_src.find(source_hash) == std::string::npos) script_src += " " + source_hash;
        }
        EXPECT_EQ(directive(page->csp, "script-src"), script_src) << key;
        EXPECT_EQ(directive_names(page->csp), directive_names(base)) << key;
        // Inline scripts are allowed by hash only, never by nonce.
        EXPECT_EQ(page->csp.find("nonce-"), std::string::npos) << key;
        // Inline styles stay allowed without hashes.
        EXPECT_EQ(directive(page->csp, "style-src"), "style-src 'self' 'unsafe-inline'") << key;
        // serve_page and page_content_security_policy must agree for every page.
        EXPECT_EQ(page->csp, page_content_security_policy(key));
    }
}

TEST(EmbeddedTable, RealPagesAreServedUnderTheirNames) {
    ASSERT_TRUE(fs::exists(kUiDir / "index.html"));
    struct Case {
        const char* request;
        const char* key;
    };
    // Unknown names and names that decode to nothing in the table fall back to /index.html. An
    // encoded slash names the same file as a real one.
    std::vector<Case> cases = {
        {"/", "/index.html"},        {"", "/index.html"},
        {"/index.html", "/index.html"}, {"/index", "/index.html"},
        {"/no-such-page", "/index.html"}, {"/%ED%95%9C", "/index.html"},
        {"/skins/classic.css", "/skins/classic.css"}, {"/skins%2Fclassic.css", "/skins/classic.css"},
        {"/assets/pelbo-logo.png", "/assets/pelbo-logo.png"},
    };
    // The settings request is checked only when the real ui/ has that page.
    if (fs::exists(kUiDir / "settings.html")) cases.push_back({"settings", "/settings.html"});
    for (const Case& c : cases) {
        std::optional<PageResponse> page = serve_page(c.request);
        ASSERT_TRUE(page.has_value()) << c.request;
        EXPECT_EQ(page->key, c.key) << c.request;
        // c.key + 1 skips the key's leading '/'.
        EXPECT_EQ(page->bytes, TempDir::read(kUiDir / (c.key + 1))) << c.request;
    }
}

// --- Lookup and responses over a known table ---------------------------------

TEST(ServePage, FallbackChain) {
    FakeTable fake(kFakeFiles);
    struct Case {
        const char* request;
        const char* key;
    };
    // A trailing slash is dropped first. Then the chain tries the exact name, name + ".html", name
    // + "/index.html", and finally /index.html. That is why /skins, a folder with no index, ends
    // at /index.html.
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"//", "/index.html"},
        {"settings", "/settings.html"},
        {"/settings", "/settings.html"},
        {"/settings/", "/settings.html"},
        {"/settings.html", "/settings.html"},
        {"/docs", "/docs.html"},              // name + ".html" before name + "/index.html"
        {"/guide", "/guide/index.html"},
        {"/guide/", "/guide/index.html"},
        {"/skins/classic.css", "/skins/classic.css"},
        {"/skins/classic.css/", "/skins/classic.css"},
        {"/skins%2Fclassic.css", "/skins/classic.css"},
        {"/%ED%95%9C%EA%B8%80%20%EC%9D%B4%EB%A6%84.js", "/한글 이름.js"},
        {"/missing.js", "/index.html"},
        {"/skins", "/index.html"},
        {"/%zz", "/index.html"},                // malformed escape
        {"/settings%00", "/index.html"},        // encoded NUL never names an entry
        {"/../settings.html", "/index.html"},   // exact names only, no path walking
    };
    for (const Case& c : cases) {
        std::optional<PageResponse> page = serve_page(fake.table(), c.request);
        ASSERT_TRUE(page.has_value()) << c.request;
        EXPECT_EQ(page->key, c.key) << c.request;
        EXPECT_EQ(page->bytes, kFakeFiles.at(c.key)) << c.request;
    }
}

TEST(ServePage, WithoutAnIndexAMissingNameIsNotServed) {
    // Without /index.html there is no fallback, so only an exact name is served.
    FakeTable fake(std::map<std::string, std::string>{{"/a.js", "a"}});
    EXPECT_FALSE(serve_page(fake.table(), "/").has_value());
    EXPECT_FALSE(serve_page(fake.table(), "/b.js").has_value());
    EXPECT_EQ(serve_page(fake.table(), "/a.js")->bytes, "a");
    // An empty table serves nothing.
    EXPECT_FALSE(serve_page(EmbeddedTable{}, "/").has_value());
}

TEST(ServePage, DamagedEntryIsRefusedNotServedTruncated) {
    FakeTable fake(kFakeFiles);
    // Raising the recorded size makes the decompressed length disagree, and cutting the compressed
    // size drops the end of the stream. Either way the entry must be refused, while undamaged
    // entries are still served.
    for (EmbeddedFile& e : fake.entries()) {
        if (std::string_view(e.key) == "/settings.html") e.size += 1;          // recorded size wrong
        if (std::string_view(e.key) == "/docs.html") e.compressed_size -= 2;   // stream cut short
    }
    EXPECT_FALSE(serve_page(fake.table(), "/settings.html").has_value());
    EXPECT_FALSE(serve_page(fake.table(), "/docs.html").has_value());
    EXPECT_TRUE(serve_page(fake.table(), "/index.html").has_value());
}

TEST(ServePage, PolicyOnlyOnHtmlWithThePagesOwnHashes) {
    FakeTable fake(kFakeFiles);
    const std::string& base = base_content_security_policy();

    std::optional<PageResponse> index = serve_page(fake.table(), "/");
    EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
    EXPECT_EQ(index->csp, base);  // no inline scripts: the base policy as it is

    // /peel falls back to /peel.html. Its two inline scripts are hashed in document order, the src
    // script is not hashed, and the style tag's nonce is not carried into the policy.
    std::optional<PageResponse> peel = serve_page(fake.table(), "/peel");
    const std::string boot = "'" + inline_scripts::script_hash("\nboot();\n") + "'";
    const std::string two = "'" + inline_scripts::script_hash("two()") + "'";
    EXPECT_EQ(directive(peel->csp, "script-src"), "script-src 'self' " + boot + " " + two);
    EXPECT_EQ(directive_names(peel->csp), directive_names(base));
    EXPECT_EQ(directive(peel->csp, "style-src"), "style-src 'self' 'unsafe-inline'");
    EXPECT_EQ(peel->csp.find("nonce"), std::string::npos);
    // Every other directive unchanged.
    for (const char* name : {"default-src", "img-src", "connect-src", "base-uri", "object-src", "frame-ancestors"})
        EXPECT_EQ(directive(peel->csp, name), directive(base, name)) << name;
    // The page's bytes go out as stored.
    EXPECT_EQ(peel->bytes, kFakeFiles.at("/peel.html"));

    // Another page's hash is not this page's.
    std::optional<PageResponse> settings = serve_page(fake.table(), "settings");
    // The settings page's policy lists only its own script's hash.
    EXPECT_EQ(settings->csp.find(boot), std::string::npos);

    std::optional<PageResponse> css = serve_page(fake.table(), "/skins/classic.css");
    EXPECT_EQ(css->content_type, "text/css; charset=utf-8");
    // Responses that are not HTML carry no policy.
    EXPECT_TRUE(css->csp.empty());
    EXPECT_TRUE(serve_page(fake.table(), "/한글 이름.js")->csp.empty());
}

TEST(ServePage, EachResponseIsAFreshCopy) {
    FakeTable fake(kFakeFiles);
    std::optional<PageResponse> first = serve_page(fake.table(), "/settings.html");
    // Changing one response must not change what the table serves next.
    first->bytes[0] = 'X';
    EXPECT_EQ(serve_page(fake.table(), "/settings.html")->bytes, kFakeFiles.at("/settings.html"));
}

// --- Own-page addresses -------------------------------------------------------

TEST(OwnPages, OnlyThePageOriginIsOwn) {
    struct Case {
        const char* uri;
        bool own;
    };
    const Case cases[] = {
        {"pelbo://localhost/", true},
        {"pelbo://localhost/index.html", true},
        {"pelbo://localhost/settings.html?x=1#top", true},
        {"pelbo://localhost", true},
        {"about:blank", false},
        {"", false},
        {"PELBO://localhost/", false},
        {"pelbo://LOCALHOST/", false},
        {"pelbo://localhost.evil.example/", false},
        {"pelbo://localhost:8080/", false},
        {"pelbo://localhost@evil.example/", false},
        {"pelbo://localhostx/", false},
        {"pelbo:/localhost/", false},
        {"https://localhost/", false},
        {"asset://localhost/index.html", false},
        {"file:///index.html", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_own_page_uri(c.uri), c.own) << c.uri;
}

TEST(OwnPages, PageNameIsTheServedEntry) {
    FakeTable fake(kFakeFiles);
    struct Case {
        const char* uri;
        const char* name;
    };
    // The query and fragment are dropped, and the path goes through the serve_page fallback. The
    // result is the served key without its leading '/'. Addresses that are not own pages give an
    // empty name, as does an empty table.
    const Case cases[] = {
        {"pelbo://localhost/", "index.html"},
        {"pelbo://localhost", "index.html"},
        {"pelbo://localhost/settings.html", "settings.html"},
        {"pelbo://localhost/settings?from=tray#top", "settings.html"},
        {"pelbo://localhost/guide/", "guide/index.html"},
        {"pelbo://localhost/nothing", "index.html"},
        {"about:blank", ""},
        {"https://example.com/settings.html", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(page_name_of_uri(fake.table(), c.uri), c.name) << c.uri;
    EXPECT_EQ(page_name_of_uri(EmbeddedTable{}, "pelbo://localhost/"), "");
}

// --- Content types ---------------------------------------------------------------

TEST(ContentTypes, ByExtension) {
    struct Case {
        const char* name;
        const char* type;
    };
    // The extension is matched without regard to case. A name without an extension, a dot only in
    // a folder name, or an unknown extension gives application/octet-stream.
    const Case cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"PAGE.HTML", "text/html; charset=utf-8"},
        {"/renderer.js", "text/javascript; charset=utf-8"},
        {"/skins/classic.css", "text/css; charset=utf-8"},
        {"data.json", "application/json; charset=utf-8"},
        {"/assets/pelbo-logo.png", "image/png"},
        {"a.JPG", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"a.gif", "image/gif"},
        {"a.webp", "image/webp"},
        {"a.svg", "image/svg+xml"},
        {"a.bmp", "image/bmp"},
        {"f.woff2", "font/woff2"},
        {"/home/u/사진.Png", "image/png"},
        {"noext", "application/octet-stream"},
        {"dir.d/file", "application/octet-stream"},
        {"a.exe", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(content_type_for(c.name), c.type) << c.name;
}

// --- The asset scheme ------------------------------------------------------------

TEST(AssetUrls, EverySegmentIsPercentEncoded) {
    struct Case {
        const char* path;
        const char* url;
    };
    // Letters, digits, '-', '_', '.', '~' and the slashes between segments stay as they are.
    // Everything else, including '+', '&', '%', '#', '?', spaces and UTF-8 bytes, is
    // percent-encoded.
    const Case cases[] = {
        {"/data/images/a.png", "asset://localhost/data/images/a.png"},
        {"/d/사진 1.png", "asset://localhost/d/%EC%82%AC%EC%A7%84%201.png"},
        {"/d/a+b&c%d#e?f.png", "asset://localhost/d/a%2Bb%26c%25d%23e%3Ff.png"},
        {"/d/A-Z_a.z~0", "asset://localhost/d/A-Z_a.z~0"},
        {"/", "asset://localhost/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(asset_url_for(c.path), c.url) << c.path;
        // The request path of that address decodes back to the file's path.
        EXPECT_EQ(percent_decode(std::string(c.url).substr(kAssetOrigin.size())), c.path) << c.path;
    }
}

class AssetScope : public ::testing::Test {
protected:
    // The data folder sits next to a sibling whose name shares its prefix and next to an outside
    // folder. Links lead out of it to a file and to a folder, stay inside it, and reach it from
    // elsewhere.
    void SetUp() override {
        data = tmp.path() / "com.pelbo.memo";
        TempDir::write(data / "images" / "a.png", "png-a");
        TempDir::write(data / "images" / "사진 1.png", "png-korean");
        TempDir::write(data / "memos.json", "[]");
        TempDir::write(tmp.path() / "com.pelbo.memo2" / "x.png", "sibling");
        TempDir::write(tmp.path() / "outside" / "secret.png", "secret");
        fs::create_symlink(tmp.path() / "outside" / "secret.png", data / "images" / "out-link.png");
        fs::create_symlink(data / "images" / "a.png", data / "images" / "in-link.png");
        fs::create_directory_symlink(tmp.path() / "outside", data / "images" / "out-dir");
        fs::create_directory_symlink(data, tmp.path() / "data-link");
    }
    // The request path the web view hands over for an address.
    static std::string request_of(const fs::path& path) {
        // Strips the origin from the asset address, leaving the encoded path the resolver
        // receives.
        return asset_url_for(path).substr(kAssetOrigin.size());
    }

    TempDir tmp;
    fs::path data;
};

TEST_F(AssetScope, RefusesEverythingOutsideTheDataFolder) {
    const std::string root = tmp.path().string();
    const std::string d = data.string();
    // Every request here must be refused: climbing out with plain or encoded dots, an encoded
    // slash, links leading out, folders including the data folder itself, a sibling sharing the
    // prefix, a missing file, a relative or empty path, an encoded NUL and a malformed escape.
    const std::vector<std::string> refused = {
        d + "/images/../../outside/secret.png",
        d + "/images/%2E%2E/%2E%2E/outside/secret.png",
        d + "%2F..%2F" + "outside/secret.png",
        d + "/images/out-link.png",        // symlink pointing out
        d + "/images/out-dir/secret.png",  // through a linked folder
        d + "/images",                     // a folder
        d + "/images/",
        d,
        root + "/com.pelbo.memo2/x.png",   // sibling sharing the prefix
        root + "/outside/secret.png",
        d + "/images/missing.png",
        "images/a.png",                    // relative
        "",
        d + "/images/a.png%00.txt",
        d + "/images/%zz.png",
    };
    for (const std::string& request : refused)
        EXPECT_FALSE(resolve_asset_path(data, request).has_value()) << request;
    // A data folder that does not exist accepts nothing.
    EXPECT_FALSE(resolve_asset_path(tmp.path() / "absent", d + "/images/a.png").has_value());
}

TEST_F(AssetScope, AcceptsFilesInsideAsCanonicalPaths) {
    // Results are compared with canonical paths, so links in the data folder's own path are
    // resolved too.
    const fs::path canon = fs::canonical(data);
    struct Case {
        std::string request;
        fs::path expected;
    };
    // Dots that stay inside are allowed. The inside link gives a.png's real path, and a path
    // through data-link resolves into the data folder.
    const std::vector<Case> cases = {
        {request_of(data / "images" / "사진 1.png"), canon / "images" / "사진 1.png"},
        {request_of(data / "images" / "a.png"), canon / "images" / "a.png"},
        {data.string() + "/images/./a.png", canon / "images" / "a.png"},
        {data.string() + "/images/../memos.json", canon / "memos.json"},
        {request_of(data / "images" / "in-link.png"), canon / "images" / "a.png"},
        // The folder reached through a link is still the data folder.
        {request_of(tmp.path() / "data-link" / "images" / "a.png"), canon / "images" / "a.png"},
    };
    for (const Case& c : cases) {
        std::optional<fs::path> resolved = resolve_asset_path(data, c.request);
        ASSERT_TRUE(resolved.has_value()) << c.request;
        EXPECT_EQ(*resolved, c.expected) << c.request;
    }
    // A data folder named through a link works the same.
    EXPECT_EQ(resolve_asset_path(tmp.path() / "data-link", request_of(data / "images" / "a.png")),
              std::optional<fs::path>(canon / "images" / "a.png"));
}
