// Byte arguments a page sends ahead of its command (as a request body, which
// costs far less than a long text through the message channel), held until
// that command claims them by token. The window that sent them is the only
// one that can claim them; what nobody claims goes after a while.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelbo {

class PendingBytes {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        size_t max_one = size_t{96} << 20;    // above the picture limit, so the command gives its own refusal
        size_t max_held = size_t{192} << 20;  // everything not yet claimed
        std::chrono::milliseconds lifetime{60'000};
    };

    PendingBytes() = default;
    explicit PendingBytes(Limits limits) : limits_(limits) {}

    // Keeps the bytes for `owner` and answers their token; none when they are
    // over the limits (after the expired ones have gone).
    std::optional<std::string> hold(std::string owner, std::vector<uint8_t> bytes, Clock::time_point now);

    // The bytes of `token` when `owner` sent them, taken out; none otherwise
    // (unknown, expired, claimed already, or another window's).
    std::optional<std::vector<uint8_t>> claim(std::string_view token, std::string_view owner,
                                              Clock::time_point now);

    // Drops what has waited longer than the lifetime; answers the time of the
    // next expiry, if anything is left.
    std::optional<Clock::time_point> expire(Clock::time_point now);

    size_t held_bytes() const { return held_; }
    const Limits& limits() const { return limits_; }

private:
    struct Entry {
        std::string owner;
        std::vector<uint8_t> bytes;
        Clock::time_point until;
    };
    Limits limits_;
    std::map<std::string, Entry, std::less<>> entries_;
    size_t held_ = 0;
};

}  // namespace pelbo
