/*
 * Checks the configuration built by app_context: identity and version, the main window's flags,
 * the base content security policy, the updater key's layout, a matching build on a worker thread,
 * and the icon bytes taken from the embedded file table.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "pages/embedded_table.h"
#include "temp_dir.h"

using namespace pelbo;
namespace fs = std::filesystem;

namespace {

// Three parent_path steps climb from tests/unit/test_config.cpp to the project root, where the ui
// folder holds the source assets.
const fs::path kUiDir = fs::path(__FILE__).parent_path().parent_path().parent_path() / "ui";

std::string base64_decode(const std::string& text) {
    // g_base64_decode returns a newly allocated buffer. The string is built from the reported
    // length so NUL bytes survive, and the buffer is then released with g_free.
    gsize length = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &length);
    std::string out(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    return out;
}

}  // namespace

TEST(AppConfig, IdentityAndMainWindow) {
    const AppConfig config = app_context();
    EXPECT_EQ(config.product_name, "Pelbo");
    EXPECT_EQ(config.version, "1.1.1");
    EXPECT_EQ(config.parsed_version.major, 1u);
    EXPECT_EQ(config.parsed_version.minor, 1u);
    EXPECT_EQ(config.parsed_version.patch, 1u);
    EXPECT_EQ(config.identifier, "com.pelbo.memo");
    EXPECT_EQ(config.description, "Pelbo — 가장자리에 두는 메모");
    EXPECT_TRUE(config.authors.empty());

    const WindowConfig& w = config.main_window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "Pelbo");
    EXPECT_EQ(w.width, 360);
    EXPECT_EQ(w.height, 460);
    // Every flag listed here must be false; a single true among them fails the check.
    EXPECT_FALSE(w.has_position || w.center || w.visible || w.decorations || w.resizable || w.maximizable ||
                 w.minimizable || w.shadow || w.always_on_bottom || w.fullscreen || w.maximized ||
                 w.visible_on_all_workspaces || w.content_protected || w.zoom_hotkeys || w.browser_extensions ||
                 w.incognito);
    EXPECT_TRUE(w.create_at_start && w.focus && w.focusable && w.transparent && w.closable && w.always_on_top &&
                w.skip_taskbar && w.drag_drop);

    EXPECT_TRUE(config.asset_protocol);
    EXPECT_EQ(config.asset_scope, std::vector<std::string>{"$APPDATA/**"});
    // The config must point at the generated embedded table and carry its count.
    EXPECT_EQ(config.embedded_files, kEmbeddedFiles);
    EXPECT_EQ(config.embedded_file_count, kEmbeddedFileCount);
}

TEST(AppConfig, BasePolicyHasTheEightDirectivesInOrder) {
    EXPECT_EQ(base_content_security_policy(),
              "default-src 'self'; "
              "img-src 'self' data: asset: asset://localhost; "
              "style-src 'self' 'unsafe-inline'; "
              "script-src 'self'; "
              "connect-src 'self' data: asset: asset://localhost; "
              "base-uri 'self'; "
              "object-src 'none'; "
              "frame-ancestors 'none'");
    // The context carries the base policy unchanged.
    EXPECT_EQ(app_context().csp, base_content_security_policy());
}

TEST(AppConfig, UpdaterKeyIsAMinisignPublicKeyFile) {
    const AppConfig config = app_context();
    ASSERT_EQ(config.updater.endpoints.size(), 1u);
    EXPECT_EQ(config.updater.endpoints[0].rfind("https://", 0), 0u);
    // 152 base64 characters decode to 152 / 4 × 3 = 114 bytes: a comment line and a key line, each
    // ending in a newline.
    ASSERT_EQ(config.updater.pubkey.size(), 152u);

    // "untrusted comment: ...\n" + base64("Ed" + 8-byte key id + 32-byte key) + "\n"
    const std::string file = base64_decode(config.updater.pubkey);
    const std::size_t newline = file.find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_EQ(file.rfind("untrusted comment: ", 0), 0u);
    ASSERT_EQ(file.back(), '\n');
    // The key line runs from just after the first newline up to, but not including, the final
    // newline, hence size − newline − 2.
    const std::string key_line = file.substr(newline + 1, file.size() - newline - 2);
    ASSERT_EQ(key_line.size(), 56u);
    const std::string key = base64_decode(key_line);
    // 56 base64 characters decode to 56 / 4 × 3 = 42 bytes: the 2-byte "Ed" tag, an 8-byte key id
    // and a 32-byte key.
    ASSERT_EQ(key.size(), 42u);
    EXPECT_EQ(key.substr(0, 2), "Ed");
}

TEST(AppConfig, WorkerThreadBuildsTheSameValue) {
    const AppConfig direct = app_context();
    // Only a few fields are compared, enough to show that the worker builds from the same inputs.
    const AppConfig worker = build_app_config_on_worker();
    EXPECT_EQ(worker.version, direct.version);
    EXPECT_EQ(worker.csp, direct.csp);
    EXPECT_EQ(worker.main_window.label, direct.main_window.label);
    EXPECT_EQ(worker.permissions.size(), direct.permissions.size());
    EXPECT_EQ(worker.icon_source_png, direct.icon_source_png);
}

TEST(AppConfig, IconSourceIsTheEmbeddedLogo) {
    const fs::path logo = kUiDir / "assets" / "pelbo-logo.png";
    const AppConfig config = app_context();
    // The expectation depends on the source tree at test time. If the logo file exists, its bytes
    // must match the icon; if not, the icon must be empty.
    if (fs::exists(logo)) {
        EXPECT_TRUE(config.icon_source_png == TempDir::read(logo));
    } else {
        EXPECT_TRUE(config.icon_source_png.empty());
    }
    // A table without the logo leaves it empty rather than failing.
    EXPECT_TRUE(app_context(EmbeddedTable{}).icon_source_png.empty());
}
