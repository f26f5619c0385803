/*
 * Parses strict semantic-version text into a SemVer and ranks two versions by precedence.
 * parse_semver removes build metadata at the first "+", then the pre-release at the first "-" of
 * what is left, and splits the rest at two dots; valid_identifiers checks the tails and
 * parse_number checks each core number. compare_semver compares the three numbers in turn. On a
 * tie it walks both pre-release lists one dot-separated identifier at a time through
 * compare_identifier, and it never reads build metadata.
 */
#include "services/semver.h"

namespace pelbo {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Rejects empty text and leading zeros such as "01", while "0" alone passes. The check before each
// multiply stops overflow. With value 1844674407370955161 and digit 5, the bound (UINT64_MAX - 5)
// / 10 equals that value, so the result is UINT64_MAX. With digit 6 the bound drops to
// 1844674407370955160 and the text is refused.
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
        // With no further dot, npos takes the substring to the end of the text.
        std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Catches leading, trailing and doubled dots, e.g. "rc." or "a..b".
        if (part.empty()) return false;
        bool numeric = true;
        for (char c : part) {
            if (!is_identifier_char(c)) return false;
            numeric = numeric && is_digit(c);
        }
        // Only pre-release text (numeric_rule true) refuses "01". Build text such as "+001"
        // passes, and "rc01" passes either way because it is not all digits.
        if (numeric_rule && numeric && part.size() > 1 && part[0] == '0') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    // "+" is found before "-" so that a hyphen inside build metadata, as in "1.0.0+build-5", stays
    // in the build part.
    std::size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(v.build, false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    // Identifiers may contain "-", so "1.0.0-rc-1" gives the pre-release "rc-1". A hyphen cannot
    // belong to the core, because parse_number refuses it.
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

namespace {

int compare_numbers(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    return !s.empty();
}

int compare_identifier(std::string_view a, std::string_view b) {
    // Lengths decide between two numeric identifiers only because validated pre-release text has
    // no leading zeros; "9" against "10" gives -1.
    const bool na = all_digits(a), nb = all_digits(b);
    if (na && nb) {
        // No leading zeros, so the longer number is the greater one.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
    }
    // A numeric identifier ranks below an alphanumeric one: "1" against "alpha" gives -1.
    if (na != nb) return na ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
}

}  // namespace

int compare_semver(const SemVer& a, const SemVer& b) {
    if (int c = compare_numbers(a.major, b.major)) return c;
    if (int c = compare_numbers(a.minor, b.minor)) return c;
    if (int c = compare_numbers(a.patch, b.patch)) return c;
    // A version without a pre-release outranks the same numbers with one: 1.0.0 is greater than
    // 1.0.0-rc.1.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        if (a.pre_release.empty() == b.pre_release.empty()) return 0;
        return a.pre_release.empty() ? 1 : -1;
    }
    std::string_view ra(a.pre_release), rb(b.pre_release);
    while (true) {
        // For the last identifier find gives npos, and substr(0, npos) takes the whole rest.
        const size_t da = ra.find('.'), db = rb.find('.');
        if (int c = compare_identifier(ra.substr(0, da), rb.substr(0, db))) return c;
        const bool more_a = da != std::string_view::npos, more_b = db != std::string_view::npos;
        // When one list runs out with every identifier equal so far, the longer list ranks higher:
        // "alpha" is below "alpha.1".
        if (!more_a || !more_b) return more_a == more_b ? 0 : (more_a ? 1 : -1);
        ra.remove_prefix(da + 1);
        rb.remove_prefix(db + 1);
    }
}

}  // namespace pelbo
