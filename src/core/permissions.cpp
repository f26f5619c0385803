/*
 * Builds the shell permission set from the window kinds and answers label checks against it. Each
 * grant holds one compiled glob for each window kind that qualifies, and the process-wide set is
 * built on first use and kept for the run. A check walks the grants for the asked permission and
 * succeeds on the first glob that matches the label, so a label that matches no glob is refused.
 */
#include "core/permissions.h"

#include "core/fault.h"
#include "core/window_kinds.h"

namespace pelbo {
namespace {

// Every kind of window, or only those whose pages may start a window drag.
PermissionGrant grant(ShellPermission permission, std::string_view name, bool drag_only) {
    PermissionGrant g{permission, std::string(name), {}};
    for (const WindowKindInfo& kind : kWindowKinds) {
        if (drag_only && !kind.may_start_drag) continue;
        const std::string pattern = window_label_pattern(kind);
        std::optional<LabelGlob> glob = LabelGlob::compile(pattern);
        // A kind whose label pattern does not compile is reported as an internal fault, instead of
        // that kind being left without the grant.
        if (!glob) internal_fault("invalid window pattern in the permission set: " + pattern);
        g.windows.push_back(std::move(*glob));
    }
    return g;
}

const std::vector<PermissionGrant>& permission_set() {
    // Built once, by a function-local static, the first time any check runs.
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
    // Only StartDragging filters on may_start_drag; every kind gets the core set and the right to
    // close its window.
    set.push_back(grant(ShellPermission::CoreDefault, "core:default", false));
    set.push_back(grant(ShellPermission::CloseWindow, "core:window:allow-close", false));
    set.push_back(grant(ShellPermission::StartDragging, "core:window:allow-start-dragging", true));
    return set;
}

std::optional<LabelGlob> LabelGlob::compile(std::string_view pattern) {
    // Empty patterns and any bracket, brace, backslash or NUL character are refused, which leaves
    // only literals, '*' and '?' with meaning.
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
    // Example, 'a*b' on 'axb': 'a' matches, and the star is noted at pattern index 1 with star_li
    // 1. 'b' then fails against 'x', so the star absorbs one more character and matching resumes
    // at label index 2. There 'b' matches and the pattern is used up.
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
    // Trailing stars may match nothing, but any other pattern left over fails. 'postit-*' against
    // 'postit' ends with '-' unmatched.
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
