// What the pages of each window may ask of the shell itself (not the
// program's own commands, which the router governs): the grants by window
// label, with the label patterns compiled as globs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelbo {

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

// The permission set every page is checked against, from the window kinds:
// every kind gets the core set and closing its window; the kinds that may
// start a window drag get that too.
std::vector<PermissionGrant> build_permission_set();

// Grants, by window label. "postit-*" matches "postit-" followed by anything
// (including nothing); "postit" alone matches no pattern.
bool window_granted(const std::vector<PermissionGrant>& set, ShellPermission permission, std::string_view label);
bool window_has_core_access(std::string_view label);
bool window_may_close(std::string_view label);
bool window_may_start_drag(std::string_view label);

}  // namespace pelbo
