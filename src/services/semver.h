// Semantic-version texts, as the self-update facility compares releases and
// the configuration checks the running version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelbo {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // after "-", empty when none
    std::string build;        // after "+", empty when none
};

// Strict semantic-version text: three decimal numbers without leading zeros,
// optional "-pre.release" and "+build" identifiers. None when malformed.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence of two versions: negative, zero or positive. Build metadata is
// ignored; a pre-release sorts before its release; pre-release identifiers
// compare numerically when both are numbers, else by bytes, numbers first.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace pelbo
