/*
 * Builds and parses window labels from the kind table: a floating note's label is its prefix
 * followed by the memo id, other labels must match exactly, and a compile-time check keeps the
 * table indexable by enum value.
 */
#include "core/window_kinds.h"

namespace pelbo {

static_assert(
    [] {
        for (std::size_t i = 0; i < kWindowKinds.size(); ++i)
            if (static_cast<std::size_t>(kWindowKinds[i].kind) != i) return false;
        return true;
    }(),
    "the window-kind table lists the kinds in their enum order");

std::string note_label(std::string_view memo_id) {
    std::string label(window_label(WindowKind::Note));
    label.append(memo_id);
    return label;
}

std::optional<std::string_view> note_id_of(std::string_view label) {
    const std::string_view prefix = window_label(WindowKind::Note);
    if (label.size() <= prefix.size() || label.substr(0, prefix.size()) != prefix) return std::nullopt;
    return label.substr(prefix.size());
}

std::optional<WindowKind> window_kind_of(std::string_view label) {
    for (const WindowKindInfo& info : kWindowKinds) {
        // The first match in table order wins; the per-memo entry checks the note prefix, so
        // "postit-a1" is Note and "postit-" alone matches nothing.
        if (info.per_memo ? note_id_of(label).has_value() : label == info.label) return info.kind;
    }
    return std::nullopt;
}

std::string window_label_pattern(const WindowKindInfo& info) {
    std::string pattern(info.label);
    if (info.per_memo) pattern += '*';
    return pattern;
}

}  // namespace pelbo
