// The application configuration: constant values compiled into the program
// (identity, the one window the shell creates by itself, the page security
// policy, the asset protocol's scope, what each window's pages may ask of the
// shell, the updater settings). Built once at start, immutable afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelbo {

struct EmbeddedFile;
struct EmbeddedTable;

// --- Identity ----------------------------------------------------------------
inline constexpr std::string_view kProductName = "Pelbo";
inline constexpr std::string_view kAppVersion = "1.1.1";
inline constexpr std::string_view kAppIdentifier = "com.pelbo.memo";
inline constexpr std::string_view kAppDescription = "Pelbo — 가장자리에 두는 메모";

// --- Updater -----------------------------------------------------------------
inline constexpr std::string_view kUpdateEndpoint = "https://updates.pelbo.app/latest.json";
// Base64 of a minisign public-key file (comment line and key line).
inline constexpr std::string_view kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDM0NzYwMkRFQ0JGOTM2QjcKUldTM052bkwzZ0oyTkozQVIxNzJ2aFR5ZHFX"
    "azlsVzFILzdKNmk0UkYyYzVWTmduVG1SUjdSWmYK";

// --- Asset protocol ----------------------------------------------------------
// Files below the per-user data folder, and nothing else.
inline constexpr std::string_view kAssetScopePattern = "$APPDATA/**";

// --- Default window icon -----------------------------------------------------
inline constexpr int kWindowIconSize = 32;
inline constexpr std::size_t kWindowIconBytes = 32 * 32 * 4;
// The embedded picture the icon is made from.
inline constexpr std::string_view kWindowIconSourceKey = "/assets/pelbo-logo.png";

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // after "-", empty when none
    std::string build;        // after "+", empty when none
};

// Strict semantic-version text: three decimal numbers without leading zeros,
// optional "-pre.release" and "+build" identifiers. None when malformed.
std::optional<SemVer> parse_semver(std::string_view text);

// The window the shell creates at start. Sizes are logical pixels.
struct WindowConfig {
    std::string label;
    std::string page;
    std::string title;
    double width = 0;
    double height = 0;
    bool has_position = false;  // none: the set-up moves it
    bool center = false;
    bool create_at_start = true;
    bool visible = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = true;
    bool decorations = false;
    bool resizable = false;
    bool maximizable = false;
    bool minimizable = false;
    bool closable = true;
    bool always_on_top = true;
    bool always_on_bottom = false;
    bool skip_taskbar = true;
    bool shadow = false;
    bool fullscreen = false;
    bool maximized = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool drag_drop = true;
    bool zoom_hotkeys = false;
    bool browser_extensions = false;
    bool incognito = false;
};

// What a page may ask of the shell itself (not the program's own commands).
enum class ShellPermission {
    CoreDefault,     // queries, event listening, paths, images, menus, tray
    CloseWindow,     // closing its own window
    StartDragging,   // the drag-region attribute
};

// A window-label glob: "*" any run of characters, "?" one character, anything
// else literal. Compiled once; a malformed pattern does not compile.
class LabelGlob {
public:
    static std::optional<LabelGlob> compile(std::string_view pattern);
    bool matches(std::string_view label) const;
    const std::string& pattern() const { return pattern_; }

private:
    std::string pattern_;
};

struct PermissionGrant {
    ShellPermission permission;
    std::string name;  // "core:default", "core:window:allow-close", ...
    std::vector<LabelGlob> windows;
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;
    std::string windows_install_mode;  // "quiet"; no effect elsewhere
};

struct AppConfig {
    std::string product_name;
    std::string version;
    SemVer parsed_version;
    std::string identifier;
    std::string description;
    std::vector<std::string> authors;

    WindowConfig main_window;

    std::string csp;  // the base policy; pages add their own script hashes
    bool asset_protocol = true;
    std::vector<std::string> asset_scope;

    std::vector<PermissionGrant> permissions;
    UpdaterConfig updater;

    // The embedded-page table, as handed in.
    const EmbeddedFile* embedded_files = nullptr;
    std::size_t embedded_file_count = 0;

    // The embedded logo (PNG bytes) the default 32 x 32 window icon is made
    // from: the shell decodes it and passes the pixels to fit_icon_rgba.
    // Empty when the table holds no logo.
    std::string icon_source_png;
};

// The content-security policy every page gets, eight directives in order.
const std::string& base_content_security_policy();

// Builds the whole configuration around an embedded-page table. Any fault in
// the constant values (version, a label pattern) ends the process.
AppConfig app_context(const EmbeddedTable& table);
// The same around the table compiled into this program.
AppConfig app_context();

// Builds the configuration on a thread with an 8 MiB stack and waits for it.
// A thread that cannot be started ends the process.
AppConfig build_app_config_on_worker();

// Grants, by window label. "postit-*" matches "postit-" followed by anything
// (including nothing); "postit" alone matches no pattern.
bool window_granted(const AppConfig& config, ShellPermission permission, std::string_view label);
bool window_has_core_access(std::string_view label);
bool window_may_close(std::string_view label);
bool window_may_start_drag(std::string_view label);

// Scales a decoded picture into the default window icon: 32 x 32 RGBA
// (4,096 bytes), aspect ratio kept, centred on transparency, each target pixel
// the alpha-weighted average of the source pixels it covers. channels is 3
// (RGB) or 4 (RGBA), 8 bits each; rowstride in bytes. Empty on bad input.
std::vector<std::uint8_t> fit_icon_rgba(const std::uint8_t* pixels, int width, int height, int rowstride,
                                        int channels);

}  // namespace pelbo
