/*
 * Keeps byte blobs in an ordered map under random GLib UUID tokens, each with its owner and expiry
 * time, and keeps held_ equal to the sum of their sizes. Both hold and claim drop expired entries
 * first, so the limits count only live data and an expired token can no longer be claimed.
 */
#include "core/pending_bytes.h"

#include <glib.h>

#include <utility>

namespace pelbo {

std::optional<std::string> PendingBytes::hold(std::string owner, std::vector<uint8_t> bytes,
                                              Clock::time_point now) {
    expire(now);
    // Comparing with max_held - held_ instead of held_ + size cannot overflow, because held_ never
    // exceeds max_held. With the default limits, 150 MiB held leaves room for 42 MiB more.
    if (bytes.size() > limits_.max_one || bytes.size() > limits_.max_held - held_) return std::nullopt;
    gchar* raw = g_uuid_string_random();
    std::string token(raw);
    g_free(raw);
    held_ += bytes.size();
    entries_[token] = Entry{std::move(owner), std::move(bytes), now + limits_.lifetime};
    return token;
}

std::optional<std::vector<uint8_t>> PendingBytes::claim(std::string_view token, std::string_view owner,
                                                        Clock::time_point now) {
    expire(now);
    auto it = entries_.find(token);
    // A token held for another owner gets the same none as an unknown token, and its entry stays
    // in place for its owner.
    if (it == entries_.end() || it->second.owner != owner) return std::nullopt;
    std::vector<uint8_t> bytes = std::move(it->second.bytes);
    held_ -= bytes.size();
    entries_.erase(it);
    return bytes;
}

std::optional<PendingBytes::Clock::time_point> PendingBytes::expire(Clock::time_point now) {
    std::optional<Clock::time_point> next;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.until <= now) {
            held_ -= it->second.bytes.size();
            it = entries_.erase(it);
            continue;
        }
        // The earliest expiry among the survivors becomes the answer; the answer is none when the
        // sweep leaves the map empty.
        if (!next || it->second.until < *next) next = it->second.until;
        ++it;
    }
    return next;
}

}  // namespace pelbo
