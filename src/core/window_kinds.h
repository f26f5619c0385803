// The kinds of window the program builds, with the label each is known by:
// the one table that label parsing, the router's caller check and the
// permission set all read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelbo {

enum class WindowKind : std::uint8_t {
    Main,        // the docked rail and panel
    Hint,        // the auto-hide edge strip
    Ghost,       // the dock preview and the calendar chip frame
    Peel,        // the card that follows a peeled tab
    Note,        // a floating note, one per memo
    Calendar,    // the floating calendar
    Settings,
    Manual,
    Patchnotes,
};

struct WindowKindInfo {
    WindowKind kind;
    // The label; for a floating note, the prefix that the memo id follows.
    std::string_view label;
    bool per_memo;
    // Whether the page may start a window drag (the drag-region attribute).
    bool may_start_drag;
};

inline constexpr std::array<WindowKindInfo, 9> kWindowKinds = {{
    {WindowKind::Main, "main", false, false},
    {WindowKind::Hint, "hint", false, false},
    {WindowKind::Ghost, "ghost", false, false},
    {WindowKind::Peel, "peel", false, false},
    {WindowKind::Note, "postit-", true, true},
    {WindowKind::Calendar, "cal-postit", false, true},
    {WindowKind::Settings, "settings", false, true},
    {WindowKind::Manual, "manual", false, true},
    {WindowKind::Patchnotes, "patchnotes", false, true},
}};

constexpr const WindowKindInfo& window_kind_info(WindowKind kind) {
    return kWindowKinds[static_cast<std::size_t>(kind)];
}

// The label of a window of which there is only one (for a floating note, the
// prefix; use note_label).
constexpr std::string_view window_label(WindowKind kind) { return window_kind_info(kind).label; }

// "postit-" + the memo id.
std::string note_label(std::string_view memo_id);

// The memo id of a floating note's label; none for any other label, and for
// the bare prefix (a memo id is never empty).
std::optional<std::string_view> note_id_of(std::string_view label);

// The kind of a label, byte for byte; none for a label the program never gives.
std::optional<WindowKind> window_kind_of(std::string_view label);

// The label pattern of a kind as a glob: the label, or the prefix + "*".
std::string window_label_pattern(const WindowKindInfo& info);

}  // namespace pelbo
