/*
 * Keeps the host's copy of the page's memo array in step with what the page holds. start_memo_copy
 * fills the copy from a load and rewrites its numbers through to_page_form, so they match what the
 * page will echo back. apply_memo_changes then rebuilds the array from each save: it moves
 * unchanged memos out of the copy by key and version, and takes changed ones as sent. Any mismatch
 * empties the copy, so the next save must carry every memo whole.
 */
#include "core/memo_copy.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace pelbo {
namespace {

// Integers up to this size a double holds exactly; they come back unchanged.
constexpr uint64_t kExactLimit = uint64_t{1} << 53;

// How a page's parse and JSON.stringify give a double back to the parser
// here. JavaScript writes an integral value below 1e21 as plain digits: the
// shortest digits that give the double back, padded with zeros. The parser
// reads those as an integer when one fits; every other value is read as the
// same double.
json page_number(double d) {
    // JSON.stringify writes NaN and the infinities as null.
    if (!std::isfinite(d)) return nullptr;
    // This also covers -0.0, which JavaScript writes as 0.
    if (d == 0) return uint64_t{0};
    if (std::fabs(d) >= 1e21 || std::trunc(d) != d) return d;
    char buf[40];
    // Gives the shortest round-trip digits in scientific form; for 2^60 that is
    // "1.152921504606847e+18".
    const auto written = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    if (written.ec != std::errc()) return d;
    const std::string_view text(buf, static_cast<size_t>(written.ptr - buf));  // "-1.152921504606847e+18"
    const size_t e = text.find('e');
    if (e == std::string_view::npos) return d;
    int exponent = 0;
    // from_chars takes no leading '+', so it is skipped; a '-' is kept for negative exponents.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    std::string digits;
    for (char c : text.substr(0, e))
        if (c >= '0' && c <= '9') digits += c;
    // Pads the mantissa digits out to the integer's length: for 2^60, 16 digits and exponent 18
    // give 18 - 16 + 1 = 3 zeros, so 1152921504606847000.
    const int zeros = exponent - static_cast<int>(digits.size()) + 1;
    if (zeros < 0) return d;
    digits.append(static_cast<size_t>(zeros), '0');
    if (d < 0) digits.insert(digits.begin(), '-');
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    // A value outside the int64 or uint64 range, such as 1e20, fails from_chars and stays a
    // double.
    if (d < 0) {
        int64_t n = 0;
        if (std::from_chars(first, last, n).ec == std::errc()) return n;
    } else {
        uint64_t n = 0;
        if (std::from_chars(first, last, n).ec == std::errc()) return n;
    }
    return d;
}

void to_page_form(json& value) {
    switch (value.type()) {
        case json::value_t::object:
        case json::value_t::array:
            for (json& element : value) to_page_form(element);
            break;
        case json::value_t::number_unsigned: {
            const uint64_t n = value.get<uint64_t>();
            // Up to 2^53 a double holds the integer exactly, so the page sends it back unchanged.
            if (n > kExactLimit) value = page_number(static_cast<double>(n));
            break;
        }
        case json::value_t::number_integer: {
            const int64_t n = value.get<int64_t>();
            // Negating in unsigned arithmetic keeps INT64_MIN from overflowing.
            const uint64_t magnitude = n < 0 ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
            if (magnitude > kExactLimit) value = page_number(static_cast<double>(n));
            break;
        }
        case json::value_t::number_float:
            // Every float is rewritten, so 300.0 becomes the unsigned integer 300.
            value = page_number(value.get<double>());
            break;
        default:
            break;
    }
}

void clear(MemoCopy& copy) {
    copy.token.clear();
    copy.memos = json::array();
    copy.slots.clear();
}

// A key or version: a non-negative integer.
bool read_count(const json& v, uint64_t& out) {
    if (v.is_number_unsigned()) {
        out = v.get<uint64_t>();
        return true;
    }
    // Floats are refused even when integral, so 1.0 is not accepted as a key or version.
    if (!v.is_number_integer() || v.get<int64_t>() < 0) return false;
    out = static_cast<uint64_t>(v.get<int64_t>());
    return true;
}

}  // namespace

json as_sent_by_page(const json& value) {
    json out = value;
    to_page_form(out);
    return out;
}

void start_memo_copy(MemoCopy& copy, std::string token, json loaded) {
    clear(copy);
    copy.token = std::move(token);
    // The copy was already cleared, so a non-array leaves it empty under the new token.
    if (!loaded.is_array()) return;
    to_page_form(loaded);
    copy.slots.reserve(loaded.size());
    for (uint64_t i = 0; i < loaded.size(); ++i) copy.slots.emplace_back(i, 0);
    copy.memos = std::move(loaded);
}

bool apply_memo_changes(MemoCopy& copy, const std::string& token, const json& entries) {
    if (!entries.is_array()) {
        clear(copy);
        return false;
    }
    std::unordered_map<uint64_t, size_t> held;
    // Under another token no held memo can be found, so any two-element entry fails below.
    if (token == copy.token) {
        held.reserve(copy.slots.size());
        for (size_t i = 0; i < copy.slots.size(); ++i) held.emplace(copy.slots[i].first, i);
    }
    json next = json::array();
    next.get_ref<json::array_t&>().reserve(entries.size());
    std::vector<std::pair<uint64_t, uint64_t>> slots;
    slots.reserve(entries.size());
    std::unordered_set<uint64_t> seen;
    seen.reserve(entries.size());
    for (const json& entry : entries) {
        uint64_t key = 0, version = 0;
        const bool shaped = entry.is_array() && (entry.size() == 2 || entry.size() == 3) && read_count(entry[0], key) &&
                            read_count(entry[1], version);
        // A failure empties the copy because earlier entries may already have moved memos out of
        // copy.memos.
        if (!shaped || !seen.insert(key).second) {
            clear(copy);
            return false;
        }
        if (entry.size() == 3) {
            // A memo sent whole is stored as received, without passing through to_page_form.
            next.push_back(entry[2]);
        } else {
            auto it = held.find(key);
            if (it == held.end() || copy.slots[it->second].second != version) {
                clear(copy);
                return false;
            }
            // Each key is taken once (seen), so each element moves once.
            next.push_back(std::move(copy.memos[it->second]));
        }
        slots.emplace_back(key, version);
    }
    // The copy changes only after every entry has succeeded, so token, memos and slots stay
    // aligned element for element.
    copy.token = token;
    copy.memos = std::move(next);
    copy.slots = std::move(slots);
    return true;
}

}  // namespace pelbo
