/*
 * window_kind_of maps a window label to its WindowKind by exact byte comparison. Note windows use
 * "postit-" followed by a non-empty memo id, and note_id_of takes that id back out. Each kind has
 * one entry in kWindowKinds, which window_kind_info returns by reference and window_label_pattern
 * turns into a label or a "postit-*" pattern.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/window_kinds.h"

using namespace pelbo;

TEST(WindowKinds, LabelsParseToTheirKind) {
    struct Case {
        std::string label;
        std::optional<WindowKind> kind;
    };
    // Any non-empty remainder after "postit-" makes a note, dashes included. Fixed labels must
    // match exactly.
    const Case cases[] = {
        {"main", WindowKind::Main},
        {"hint", WindowKind::Hint},
        {"ghost", WindowKind::Ghost},
        {"peel", WindowKind::Peel},
        {"postit-1712345678901", WindowKind::Note},
        {"postit-a-b", WindowKind::Note},
        {"cal-postit", WindowKind::Calendar},
        {"settings", WindowKind::Settings},
        {"manual", WindowKind::Manual},
        {"patchnotes", WindowKind::Patchnotes},
        // A memo id is never empty; labels are compared byte for byte.
        {"postit-", std::nullopt},
        {"postit", std::nullopt},
        {"Main", std::nullopt},
        {"main ", std::nullopt},
        {"cal-postit-2", std::nullopt},
        {"xpostit-1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(window_kind_of(c.label), c.kind) << c.label;
}

// Every table entry's label parses back to its kind. window_kind_info gives that same table entry,
// compared by address, not a copy.
TEST(WindowKinds, EveryKindIsFoundByTheLabelItIsGiven) {
    for (const WindowKindInfo& info : kWindowKinds) {
        const std::string label = info.per_memo ? note_label("m42") : std::string(info.label);
        EXPECT_EQ(window_kind_of(label), info.kind) << label;
        EXPECT_EQ(&window_kind_info(info.kind), &info);
    }
}

TEST(WindowKinds, NoteLabelsCarryTheMemoId) {
    EXPECT_EQ(note_label("1712345678901"), "postit-1712345678901");
    // The id comes back unchanged, slash and space included, as a view of the label's remainder.
    EXPECT_EQ(note_id_of(note_label("a/b c")), std::optional<std::string_view>("a/b c"));
    EXPECT_EQ(note_id_of("postit-"), std::nullopt);
    EXPECT_EQ(note_id_of("settings"), std::nullopt);
    EXPECT_EQ(window_label_pattern(window_kind_info(WindowKind::Note)), "postit-*");
    EXPECT_EQ(window_label_pattern(window_kind_info(WindowKind::Calendar)), "cal-postit");
}
