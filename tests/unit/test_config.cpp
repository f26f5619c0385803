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

const fs::path kUiDir = fs::path(__FILE__).parent_path().parent_path().parent_path() / "ui";

std::string base64_decode(const std::string& text) {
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
    EXPECT_FALSE(w.has_position || w.center || w.visible || w.decorations || w.resizable || w.maximizable ||
                 w.minimizable || w.shadow || w.always_on_bottom || w.fullscreen || w.maximized ||
                 w.visible_on_all_workspaces || w.content_protected || w.zoom_hotkeys || w.browser_extensions ||
                 w.incognito);
    EXPECT_TRUE(w.create_at_start && w.focus && w.focusable && w.transparent && w.closable && w.always_on_top &&
                w.skip_taskbar && w.drag_drop);

    EXPECT_TRUE(config.asset_protocol);
    EXPECT_EQ(config.asset_scope, std::vector<std::string>{"$APPDATA/**"});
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
    EXPECT_EQ(app_context().csp, base_content_security_policy());
}

TEST(AppConfig, UpdaterKeyIsAMinisignPublicKeyFile) {
    const AppConfig config = app_context();
    ASSERT_EQ(config.updater.endpoints.size(), 1u);
    EXPECT_EQ(config.updater.endpoints[0].rfind("https://", 0), 0u);
    EXPECT_EQ(config.updater.windows_install_mode, "quiet");
    ASSERT_EQ(config.updater.pubkey.size(), 152u);

    // "untrusted comment: ...\n" + base64("Ed" + 8-byte key id + 32-byte key) + "\n"
    const std::string file = base64_decode(config.updater.pubkey);
    const std::size_t newline = file.find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_EQ(file.rfind("untrusted comment: ", 0), 0u);
    ASSERT_EQ(file.back(), '\n');
    const std::string key_line = file.substr(newline + 1, file.size() - newline - 2);
    ASSERT_EQ(key_line.size(), 56u);
    const std::string key = base64_decode(key_line);
    ASSERT_EQ(key.size(), 42u);
    EXPECT_EQ(key.substr(0, 2), "Ed");
}

TEST(AppConfig, WorkerThreadBuildsTheSameValue) {
    const AppConfig direct = app_context();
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
    if (fs::exists(logo)) {
        EXPECT_TRUE(config.icon_source_png == TempDir::read(logo));
    } else {
        EXPECT_TRUE(config.icon_source_png.empty());
    }
    // A table without the logo leaves it empty rather than failing.
    EXPECT_TRUE(app_context(EmbeddedTable{}).icon_source_png.empty());
}

TEST(SemVerParse, StrictThreePartVersions) {
    struct Good {
        const char* text;
        std::uint64_t major, minor, patch;
        const char* pre;
        const char* build;
    };
    const Good good[] = {
        {"1.1.1", 1, 1, 1, "", ""},
        {"0.0.0", 0, 0, 0, "", ""},
        {"10.20.30", 10, 20, 30, "", ""},
        {"1.0.0-alpha.1", 1, 0, 0, "alpha.1", ""},
        {"1.0.0+build.05", 1, 0, 0, "", "build.05"},
        {"2.3.4-rc.0+sha-1f", 2, 3, 4, "rc.0", "sha-1f"},
        {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, "", ""},
    };
    for (const Good& g : good) {
        std::optional<SemVer> v = parse_semver(g.text);
        ASSERT_TRUE(v.has_value()) << g.text;
        EXPECT_EQ(v->major, g.major) << g.text;
        EXPECT_EQ(v->minor, g.minor) << g.text;
        EXPECT_EQ(v->patch, g.patch) << g.text;
        EXPECT_EQ(v->pre_release, g.pre) << g.text;
        EXPECT_EQ(v->build, g.build) << g.text;
    }
    for (const char* bad : {"", "1", "1.1", "1.1.1.1", "01.1.1", "1.01.1", "1..1", "a.b.c", " 1.1.1", "1.1.1 ",
                            "v1.1.1", "1.1.1-", "1.1.1+", "1.1.1-01", "1.1.1-a..b", "1.1.1-a_b", "-1.1.1",
                            "18446744073709551616.0.0"})
        EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
}

TEST(LabelGlobs, CompileAndMatch) {
    for (const char* bad : {"", "[abc]", "postit-[0-9]", "a{b,c}", "a\\*"})
        EXPECT_FALSE(LabelGlob::compile(bad).has_value()) << bad;

    struct Case {
        const char* pattern;
        const char* label;
        bool match;
    };
    const Case cases[] = {
        {"main", "main", true},      {"main", "Main", false},       {"main", "mainx", false},
        {"main", "", false},         {"postit-*", "postit-", true}, {"postit-*", "postit-m123", true},
        {"postit-*", "postit", false}, {"postit-*", "xpostit-1", false}, {"*", "", true},
        {"a*b*c", "aXbYc", true},    {"a*b*c", "aXbY", false},      {"a?c", "abc", true},
        {"a?c", "ac", false},        {"*-postit", "cal-postit", true},
    };
    for (const Case& c : cases) {
        std::optional<LabelGlob> glob = LabelGlob::compile(c.pattern);
        ASSERT_TRUE(glob.has_value()) << c.pattern;
        EXPECT_EQ(glob->matches(c.label), c.match) << c.pattern << " / " << c.label;
    }
}

TEST(Permissions, GrantsByWindowLabel) {
    struct Case {
        const char* label;
        bool core, close, drag;
    };
    const Case cases[] = {
        {"main", true, true, false},
        {"settings", true, true, true},
        {"manual", true, true, true},
        {"patchnotes", true, true, true},
        {"cal-postit", true, true, true},
        {"postit-1712345678901", true, true, true},
        {"postit-", true, true, true},
        {"ghost", true, true, false},
        {"peel", true, true, false},
        {"hint", true, true, false},
        {"postit", false, false, false},
        {"Postit-1", false, false, false},
        {"cal-postit-2", false, false, false},
        {"settings2", false, false, false},
        {"", false, false, false},
    };
    const AppConfig config = app_context();
    for (const Case& c : cases) {
        EXPECT_EQ(window_has_core_access(c.label), c.core) << c.label;
        EXPECT_EQ(window_may_close(c.label), c.close) << c.label;
        EXPECT_EQ(window_may_start_drag(c.label), c.drag) << c.label;
        EXPECT_EQ(window_granted(config, ShellPermission::CoreDefault, c.label), c.core) << c.label;
        EXPECT_EQ(window_granted(config, ShellPermission::CloseWindow, c.label), c.close) << c.label;
        EXPECT_EQ(window_granted(config, ShellPermission::StartDragging, c.label), c.drag) << c.label;
    }
}

TEST(WindowIcon, FitsTheLongerSideAndCentresOnTransparency) {
    // 64 x 32 opaque red: scaled to 32 x 16, rows 8..23.
    std::vector<std::uint8_t> wide(64 * 32 * 4);
    for (std::size_t i = 0; i < wide.size(); i += 4) {
        wide[i] = 255;
        wide[i + 3] = 255;
    }
    std::vector<std::uint8_t> icon = fit_icon_rgba(wide.data(), 64, 32, 64 * 4, 4);
    ASSERT_EQ(icon.size(), kWindowIconBytes);
    for (int y = 0; y < 32; ++y) {
        const std::uint8_t* p = &icon[(static_cast<std::size_t>(y) * 32 + 5) * 4];
        const bool inside = y >= 8 && y < 24;
        EXPECT_EQ(p[3], inside ? 255 : 0) << y;
        EXPECT_EQ(p[0], inside ? 255 : 0) << y;
    }
}

TEST(WindowIcon, TransparentPixelsLendNoColour) {
    // Left half transparent white, right half opaque green; padded rows; RGBA.
    const int w = 320, h = 320, stride = w * 4 + 12;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &pixels[static_cast<std::size_t>(y) * stride + x * 4];
            if (x < w / 2) {
                p[0] = p[1] = p[2] = 255;
                p[3] = 0;
            } else {
                p[1] = 200;
                p[3] = 255;
            }
        }
    std::vector<std::uint8_t> icon = fit_icon_rgba(pixels.data(), w, h, stride, 4);
    ASSERT_EQ(icon.size(), kWindowIconBytes);
    const std::uint8_t* left = &icon[(10 * 32 + 3) * 4];
    const std::uint8_t* right = &icon[(10 * 32 + 28) * 4];
    EXPECT_EQ(left[3], 0);
    EXPECT_EQ(right[0], 0);
    EXPECT_EQ(right[1], 200);
    EXPECT_EQ(right[3], 255);
}

TEST(WindowIcon, RgbAndOddSizesAndBadInput) {
    // A tall 3-channel picture much larger than the icon: one column wide at most 32.
    const int w = 7, h = 1000, stride = 24;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(stride) * h, 90);
    std::vector<std::uint8_t> icon = fit_icon_rgba(rgb.data(), w, h, stride, 3);
    ASSERT_EQ(icon.size(), kWindowIconBytes);
    EXPECT_EQ(icon[(16 * 32 + 15) * 4 + 3], 255);  // the one column, centred
    EXPECT_EQ(icon[(16 * 32 + 15) * 4 + 0], 90);
    EXPECT_EQ(icon[(16 * 32 + 0) * 4 + 3], 0);     // the sides are clear

    // 1 x 1 fills the whole icon.
    const std::uint8_t one[4] = {1, 2, 3, 255};
    icon = fit_icon_rgba(one, 1, 1, 4, 4);
    ASSERT_EQ(icon.size(), kWindowIconBytes);
    EXPECT_EQ(icon[31 * 4 * 32 + 31 * 4 + 2], 3);

    EXPECT_TRUE(fit_icon_rgba(nullptr, 1, 1, 4, 4).empty());
    EXPECT_TRUE(fit_icon_rgba(one, 0, 1, 4, 4).empty());
    EXPECT_TRUE(fit_icon_rgba(one, 1, -1, 4, 4).empty());
    EXPECT_TRUE(fit_icon_rgba(one, 1, 1, 4, 2).empty());
    EXPECT_TRUE(fit_icon_rgba(one, 2, 1, 4, 4).empty());  // row shorter than its pixels
}
