#include "core/permissions.h"

#include <array>

#include "core/fault.h"

namespace pelbo {
namespace {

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

const std::vector<PermissionGrant>& permission_set() {
    static const std::vector<PermissionGrant> set = build_permission_set();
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

}  // namespace

std::vector<PermissionGrant> build_permission_set() {
    std::vector<PermissionGrant> set;
    set.push_back(grant(ShellPermission::CoreDefault, "core:default", kAllWindows));
    set.push_back(grant(ShellPermission::CloseWindow, "core:window:allow-close", kAllWindows));
    set.push_back(grant(ShellPermission::StartDragging, "core:window:allow-start-dragging", kDragWindows));
    return set;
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

bool window_granted(const std::vector<PermissionGrant>& set, ShellPermission permission, std::string_view label) {
    return granted(set, permission, label);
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

}  // namespace pelbo
