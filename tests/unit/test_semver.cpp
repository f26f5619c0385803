/*
 * Tests for parse_semver and compare_semver under Semantic Versioning 2.0: only MAJOR.MINOR.PATCH
 * with optional pre-release and build parts parses, and ordering follows that standard's
 * precedence.
 */
#include <gtest/gtest.h>

#include "services/semver.h"

using namespace pelbo;

TEST(SemVerParse, StrictThreePartVersions) {
    struct Good {
        const char* text;
        std::uint64_t major, minor, patch;
        const char* pre;
        const char* build;
    };
    // Each number part may reach the full uint64 range; one past it is rejected.
    const Good good[] = {
        {"1.1.1", 1, 1, 1, "", ""},
        {"0.0.0", 0, 0, 0, "", ""},
        {"10.20.30", 10, 20, 30, "", ""},
        {"1.0.0-alpha.1", 1, 0, 0, "alpha.1", ""},
        {"1.0.0+build.05", 1, 0, 0, "", "build.05"},
        {"2.3.4-rc.0+sha-1f", 2, 3, 4, "rc.0", "sha-1f"},
        {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, "", ""},
    };
    for (const Good& g : good) {
        std::optional<SemVer> v = parse_semver(g.text);
        ASSERT_TRUE(v.has_value()) << g.text;
        EXPECT_EQ(v->major, g.major) << g.text;
        EXPECT_EQ(v->minor, g.minor) << g.text;
        EXPECT_EQ(v->patch, g.patch) << g.text;
        EXPECT_EQ(v->pre_release, g.pre) << g.text;
        EXPECT_EQ(v->build, g.build) << g.text;
    }
    // Rejected forms include leading zeros in number parts and numeric pre-release identifiers,
    // empty identifiers, underscores, surrounding spaces, a "v" prefix and a separator with
    // nothing after it.
    for (const char* bad : {"", "1", "1.1", "1.1.1.1", "01.1.1", "1.01.1", "1..1", "a.b.c", " 1.1.1", "1.1.1 ",
                            "v1.1.1", "1.1.1-", "1.1.1+", "1.1.1-01", "1.1.1-a..b", "1.1.1-a_b", "-1.1.1",
                            "18446744073709551616.0.0"})
        EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
}

TEST(SemVerCompare, PrecedenceOfReleasesAndPreReleases) {
    // Each row is older than the next.
    const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.1", "1.2.0", "2.0.0", "10.0.0"};
    // Each adjacent pair is checked both ways. The list shows that numeric identifiers compare as
    // numbers (beta.2 before beta.11), numbers sort before words (alpha.1 before alpha.beta), a
    // shorter identifier list sorts first, and a pre-release precedes its release.
    for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
        const SemVer a = *parse_semver(ordered[i]), b = *parse_semver(ordered[i + 1]);
        EXPECT_LT(compare_semver(a, b), 0) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_GT(compare_semver(b, a), 0) << ordered[i + 1] << " > " << ordered[i];
    }
    // Build metadata plays no part in precedence.
    EXPECT_EQ(compare_semver(*parse_semver("1.1.1+build.7"), *parse_semver("1.1.1")), 0);
}
