// The one lock password: its stored hash forms and the lock_status,
// lock_check and lock_set commands. Only a hash is ever stored, in the
// settings record's `lockHash`; a password never reaches the log.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelbo {

// The forms a stored `lockHash` can take.
enum class LockHashForm {
    Argon2,  // libsodium's crypto_pwhash string ("$argon2id$...", or the older "$argon2i$...")
    Legacy,  // 64 lower-case hexadecimal digits: SHA-256 of "qemar:" + password
    Unknown, // anything else (the empty text included): set, but no password matches it
};

LockHashForm lock_hash_form(std::string_view stored);

// The old unsalted form, still accepted so that existing settings keep
// their password.
std::string legacy_lock_hash(std::string_view password);

// A new Argon2id hash string at the interactive limits; none when the
// memory for it cannot be had.
std::optional<std::string> lock_hash(std::string_view password);

struct LockCheckResult {
    bool matches = false;
    // When the password matched a weaker form: the Argon2id hash to store in
    // its place.
    std::optional<std::string> upgraded;
};

// Checks a password against the stored hash; takes the Argon2id time once.
LockCheckResult check_lock_password(std::string_view stored, std::string_view password);

// lock_status, lock_check and lock_set. Calling it again changes nothing.
void register_lock_commands();

}  // namespace pelbo
