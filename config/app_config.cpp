#include "config/app_config.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pages/embedded_table.h"

namespace pelbo {

namespace {

[[noreturn]] void internal_fault(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Dot-separated non-empty identifiers; numeric ones of a pre-release carry no
// leading zero.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
    if (text.empty()) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty()) return false;
        bool numeric = true;
        for (char c : part) {
            if (!is_identifier_char(c)) return false;
            numeric = numeric && is_digit(c);
        }
        if (numeric_rule && numeric && part.size() > 1 && part[0] == '0') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

constexpr std::array<std::string_view, 9> kAllWindows = {
    "main", "settings", "postit-*", "cal-postit", "manual", "patchnotes", "ghost", "peel", "hint"};
constexpr std::array<std::string_view, 5> kDragWindows = {"settings", "manual", "patchnotes", "postit-*",
                                                          "cal-postit"};

template <std::size_t N>
PermissionGrant grant(ShellPermission permission, std::string_view name,
                      const std::array<std::string_view, N>& patterns) {
    PermissionGrant g{permission, std::string(name), {}};
    for (std::string_view pattern : patterns) {
        std::optional<LabelGlob> glob = LabelGlob::compile(pattern);
        if (!glob) internal_fault("invalid window pattern in the permission set: " + std::string(pattern));
        g.windows.push_back(std::move(*glob));
    }
    return g;
}

std::vector<PermissionGrant> build_permissions() {
    std::vector<PermissionGrant> set;
    set.push_back(grant(ShellPermission::CoreDefault, "core:default", kAllWindows));
    set.push_back(grant(ShellPermission::CloseWindow, "core:window:allow-close", kAllWindows));
    set.push_back(grant(ShellPermission::StartDragging, "core:window:allow-start-dragging", kDragWindows));
    return set;
}

const std::vector<PermissionGrant>& permission_set() {
    static const std::vector<PermissionGrant> set = build_permissions();
    return set;
}

bool granted(const std::vector<PermissionGrant>& set, ShellPermission permission, std::string_view label) {
    for (const PermissionGrant& g : set) {
        if (g.permission != permission) continue;
        for (const LabelGlob& glob : g.windows)
            if (glob.matches(label)) return true;
    }
    return false;
}

WindowConfig main_window_config() {
    WindowConfig w;
    w.label = "main";
    w.page = "index.html";
    w.title = std::string(kProductName);
    w.width = 360;
    w.height = 460;
    return w;  // every flag keeps the value given in the record
}

struct WorkerJob {
    EmbeddedTable table;
    AppConfig result;
};

// The worker's body: builds from the table it was handed and gives the value
// back through the join.
void* build_app_context_thread(void* closure) {
    auto* job = static_cast<WorkerJob*>(closure);
    job->result = app_context(job->table);
    return job;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    std::size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(v.build, false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    std::size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        v.pre_release = std::string(text.substr(dash + 1));
        if (!valid_identifiers(v.pre_release, true)) return std::nullopt;
        text = text.substr(0, dash);
    }
    std::size_t d1 = text.find('.');
    if (d1 == std::string_view::npos) return std::nullopt;
    std::size_t d2 = text.find('.', d1 + 1);
    if (d2 == std::string_view::npos) return std::nullopt;
    auto major = parse_number(text.substr(0, d1));
    auto minor = parse_number(text.substr(d1 + 1, d2 - d1 - 1));
    auto patch = parse_number(text.substr(d2 + 1));
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::optional<LabelGlob> LabelGlob::compile(std::string_view pattern) {
    if (pattern.empty()) return std::nullopt;
    for (char c : pattern)
        if (c == '[' || c == ']' || c == '{' || c == '}' || c == '\\' || c == '\0') return std::nullopt;
    LabelGlob glob;
    glob.pattern_ = std::string(pattern);
    return glob;
}

bool LabelGlob::matches(std::string_view label) const {
    // Iterative wildcard match with one backtrack point: linear in practice.
    std::string_view p = pattern_;
    std::size_t pi = 0, li = 0;
    std::size_t star = std::string_view::npos, star_li = 0;
    while (li < label.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == label[li])) {
            ++pi;
            ++li;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            star_li = li;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            li = ++star_li;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

const std::string& base_content_security_policy() {
    static const std::string policy = [] {
        const std::string asset_sources = "asset: asset://localhost";
        std::array<std::string, 8> directives = {
            "default-src 'self'",
            "img-src 'self' data: " + asset_sources,
            "style-src 'self' 'unsafe-inline'",
            "script-src 'self'",
            "connect-src 'self' data: " + asset_sources,
            "base-uri 'self'",
            "object-src 'none'",
            "frame-ancestors 'none'",
        };
        std::string joined;
        for (const std::string& d : directives) {
            if (!joined.empty()) joined += "; ";
            joined += d;
        }
        return joined;
    }();
    return policy;
}

AppConfig app_context(const EmbeddedTable& table) {
    AppConfig config;
    config.product_name = std::string(kProductName);
    config.version = std::string(kAppVersion);
    std::optional<SemVer> version = parse_semver(kAppVersion);
    if (!version) internal_fault("invalid application version: " + config.version);
    config.parsed_version = std::move(*version);
    config.identifier = std::string(kAppIdentifier);
    config.description = std::string(kAppDescription);

    config.main_window = main_window_config();
    config.csp = base_content_security_policy();
    config.asset_protocol = true;
    config.asset_scope = {std::string(kAssetScopePattern)};
    config.permissions = build_permissions();

    config.updater.endpoints = {std::string(kUpdateEndpoint)};
    config.updater.pubkey = std::string(kUpdatePublicKey);
    config.updater.windows_install_mode = "quiet";

    config.embedded_files = table.files;
    config.embedded_file_count = table.count;
    if (const EmbeddedFile* logo = table.find(kWindowIconSourceKey))
        if (std::optional<std::string> png = decompress_embedded_file(*logo)) config.icon_source_png = std::move(*png);
    return config;
}

AppConfig app_context() { return app_context(compiled_embedded_table()); }

AppConfig build_app_config_on_worker() {
    constexpr std::size_t kStackBytes = 8 * 1024 * 1024;
    WorkerJob job{compiled_embedded_table(), {}};
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc == 0) {
        rc = pthread_attr_setstacksize(&attr, kStackBytes);
        pthread_t thread;
        if (rc == 0) rc = pthread_create(&thread, &attr, build_app_context_thread, &job);
        pthread_attr_destroy(&attr);
        if (rc == 0) {
            void* out = nullptr;
            rc = pthread_join(thread, &out);
            if (rc != 0 || out != &job) internal_fault("configuration thread failed");
            return std::move(job.result);
        }
    }
    internal_fault(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
}

bool window_granted(const AppConfig& config, ShellPermission permission, std::string_view label) {
    return granted(config.permissions, permission, label);
}

bool window_has_core_access(std::string_view label) {
    return granted(permission_set(), ShellPermission::CoreDefault, label);
}

bool window_may_close(std::string_view label) {
    return granted(permission_set(), ShellPermission::CloseWindow, label);
}

bool window_may_start_drag(std::string_view label) {
    return granted(permission_set(), ShellPermission::StartDragging, label);
}

std::vector<std::uint8_t> fit_icon_rgba(const std::uint8_t* pixels, int width, int height, int rowstride,
                                        int channels) {
    if (!pixels || width <= 0 || height <= 0 || (channels != 3 && channels != 4) ||
        rowstride < width * channels)
        return {};
    const int n = kWindowIconSize;
    // Fit the longer side; at least one pixel across the shorter.
    int box_w = n, box_h = n;
    if (width >= height)
        box_h = std::max(1, static_cast<int>((static_cast<long long>(height) * n + width / 2) / width));
    else
        box_w = std::max(1, static_cast<int>((static_cast<long long>(width) * n + height / 2) / height));
    const int off_x = (n - box_w) / 2;
    const int off_y = (n - box_h) / 2;

    std::vector<std::uint8_t> out(kWindowIconBytes, 0);
    for (int y = 0; y < box_h; ++y) {
        const long long sy0 = static_cast<long long>(y) * height / box_h;
        const long long sy1 = std::max(sy0 + 1, static_cast<long long>(y + 1) * height / box_h);
        for (int x = 0; x < box_w; ++x) {
            const long long sx0 = static_cast<long long>(x) * width / box_w;
            const long long sx1 = std::max(sx0 + 1, static_cast<long long>(x + 1) * width / box_w);
            std::uint64_t r = 0, g = 0, b = 0, a = 0, count = 0;
            for (long long sy = sy0; sy < sy1; ++sy) {
                const std::uint8_t* row = pixels + static_cast<std::size_t>(sy) * static_cast<std::size_t>(rowstride);
                for (long long sx = sx0; sx < sx1; ++sx) {
                    const std::uint8_t* p = row + static_cast<std::size_t>(sx) * static_cast<std::size_t>(channels);
                    const std::uint64_t alpha = channels == 4 ? p[3] : 255;
                    r += p[0] * alpha;
                    g += p[1] * alpha;
                    b += p[2] * alpha;
                    a += alpha;
                    ++count;
                }
            }
            std::uint8_t* d = out.data() + (static_cast<std::size_t>(y + off_y) * n + (x + off_x)) * 4;
            if (a > 0) {
                d[0] = static_cast<std::uint8_t>((r + a / 2) / a);
                d[1] = static_cast<std::uint8_t>((g + a / 2) / a);
                d[2] = static_cast<std::uint8_t>((b + a / 2) / a);
            }
            d[3] = static_cast<std::uint8_t>((a + count / 2) / count);
        }
    }
    return out;
}

}  // namespace pelbo
