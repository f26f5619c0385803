/*
 * Checks the label rules that decide which shell capabilities each window gets. The first test
 * expects LabelGlob::compile to reject an empty pattern and any bracket, brace or backslash
 * syntax. It then expects exact, case-sensitive matching of the whole label, where `*` spans any
 * run and `?` exactly one character. The second test checks, for each label, that the three direct
 * predicates agree with window_granted over the list from build_permission_set, so both ways of
 * asking must give the same answer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/permissions.h"

using namespace pelbo;

TEST(LabelGlobs, CompileAndMatch) {
    // Each of these must come back empty, so the pattern language is literal text plus `*` and `?`
    // only.
    for (const char* bad : {"", "[abc]", "postit-[0-9]", "a{b,c}", "a\\*"})
        EXPECT_FALSE(LabelGlob::compile(bad).has_value()) << bad;

    struct Case {
        const char* pattern;
        const char* label;
        bool match;
    };
    // `*` may match nothing: "postit-*" accepts "postit-" and "*" accepts "". `?` needs exactly
    // one character, so "a?c" refuses "ac". A match must cover the whole label, so "mainx" and
    // "xpostit-1" fail.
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
    // Every known label gets core access and closing; only main, ghost, peel and hint are refused
    // dragging. Near misses such as "Postit-1", "cal-postit-2" and "settings2" get nothing at all.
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
    // Built once and reused for every label.
    const std::vector<PermissionGrant> set = build_permission_set();
    for (const Case& c : cases) {
        EXPECT_EQ(window_has_core_access(c.label), c.core) << c.label;
        EXPECT_EQ(window_may_close(c.label), c.close) << c.label;
        EXPECT_EQ(window_may_start_drag(c.label), c.drag) << c.label;
        // The grant list must give the same answers as the three predicates above.
        EXPECT_EQ(window_granted(set, ShellPermission::CoreDefault, c.label), c.core) << c.label;
        EXPECT_EQ(window_granted(set, ShellPermission::CloseWindow, c.label), c.close) << c.label;
        EXPECT_EQ(window_granted(set, ShellPermission::StartDragging, c.label), c.drag) << c.label;
    }
}
