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

#include "config/identity.h"
#include "core/permissions.h"
#include "services/semver.h"

namespace pelbo {

struct EmbeddedFile;
struct EmbeddedTable;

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

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;
    // A PEM file of the certificate authorities the endpoint is checked
    // against; empty: the system's.
    std::string trusted_roots;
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

}  // namespace pelbo
