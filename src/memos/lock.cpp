// The lock password. Argon2id takes tens of milliseconds and tens of
// megabytes on purpose, so checks and new hashes run on a worker thread, one
// at a time, and the answer goes back through the main loop. The state lock
// is held only to read the stored hash and to write a new one, never while
// hashing, so the hover poll and other commands never wait for a check.
#include "memos/lock.h"

#include <sodium.h>

#include <memory>
#include <mutex>

#include "core/app.h"
#include "core/debug_log.h"
#include "core/fault.h"
#include "core/router.h"
#include "core/shell.h"

namespace pelbo {
namespace {

constexpr std::string_view kLegacyPrefix = "qemar:";
constexpr size_t kLegacyHexDigits = 64;

void ensure_sodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) internal_fault("libsodium could not be initialised");
    });
}

// One hash at a time: each takes crypto_pwhash's interactive memory.
std::mutex& hashing_mutex() {
    static std::mutex mutex;
    return mutex;
}

bool is_lower_hex(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Runs `work` off the main thread and answers its result from the main loop.
template <typename Work>
void answer_from_worker(App& app, const std::shared_ptr<Reply>& reply, const char* name, Work work) {
    start_detached_thread(name, [&app, reply, work = std::move(work)]() mutable {
        json answer = work();
        app.shell->post_to_main([reply, answer = std::move(answer)]() mutable { reply->resolve(std::move(answer)); });
    });
}

std::optional<std::string> stored_lock_hash(App& app) {
    return with_state(app, [](AppState& state) { return state.settings.lockHash; });
}

void lock_status(App& app, CommandCall& call, const Args&) {
    call.reply->resolve(json{{"hasPassword", stored_lock_hash(app).has_value()}});
}

// Not logged: the page checks on every key of the unlock prompt.
void lock_check(App& app, CommandCall& call, const Args& args) {
    const std::optional<std::string> stored = stored_lock_hash(app);
    if (!stored) {
        call.reply->resolve(false);
        return;
    }
    answer_from_worker(app, call.reply, "lock_check", [&app, stored = *stored, password = args.text("pw")] {
        LockCheckResult result = check_lock_password(stored, password);
        if (result.upgraded) {
            const bool replaced = with_state(app, [&](AppState& state) {
                // A password set meanwhile is not overwritten by the old one's upgrade.
                if (state.settings.lockHash != stored) return false;
                state.settings.lockHash = *result.upgraded;
                settings_to_json(app, state);
                return true;
            });
            if (replaced) debug_log(app, "lock password hash upgraded to Argon2id");
        }
        return json(result.matches);
    });
}

void lock_set(App& app, CommandCall& call, const Args& args) {
    const std::optional<std::string> password = args.optional_text("pw");
    if (!password || password->empty()) {
        with_state(app, [&](AppState& state) {
            state.settings.lockHash.reset();
            settings_to_json(app, state);
        });
        call.reply->resolve(true);
        return;
    }
    answer_from_worker(app, call.reply, "lock_set", [&app, password = *password] {
        std::optional<std::string> hash = lock_hash(password);
        if (!hash) {
            debug_log(app, "lock_set: the password hash could not be computed (out of memory)");
            return json(false);
        }
        with_state(app, [&](AppState& state) {
            state.settings.lockHash = std::move(hash);
            settings_to_json(app, state);
        });
        return json(true);
    });
}

}  // namespace

LockHashForm lock_hash_form(std::string_view stored) {
    if (starts_with(stored, "$argon2")) return LockHashForm::Argon2;
    if (stored.size() == kLegacyHexDigits && is_lower_hex(stored)) return LockHashForm::Legacy;
    return LockHashForm::Unknown;
}

std::string legacy_lock_hash(std::string_view password) {
    ensure_sodium();
    std::string text(kLegacyPrefix);
    text.append(password);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    sodium_memzero(text.data(), text.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex);
}

std::optional<std::string> lock_hash(std::string_view password) {
    ensure_sodium();
    std::lock_guard<std::mutex> lock(hashing_mutex());
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;
    return std::string(out);
}

LockCheckResult check_lock_password(std::string_view stored, std::string_view password) {
    ensure_sodium();
    LockCheckResult result;
    switch (lock_hash_form(stored)) {
    case LockHashForm::Argon2: {
        const std::string text(stored);  // crypto_pwhash_str_verify reads a terminated string
        {
            std::lock_guard<std::mutex> lock(hashing_mutex());
            result.matches = crypto_pwhash_str_verify(text.c_str(), password.data(), password.size()) == 0;
        }
        // An Argon2i string or other limits are brought to the current ones.
        if (result.matches &&
            (!starts_with(stored, crypto_pwhash_STRPREFIX) ||
             crypto_pwhash_str_needs_rehash(text.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                            crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0))
            result.upgraded = lock_hash(password);
        break;
    }
    case LockHashForm::Legacy: {
        const std::string computed = legacy_lock_hash(password);
        result.matches = sodium_memcmp(computed.data(), stored.data(), kLegacyHexDigits) == 0;
        if (result.matches) result.upgraded = lock_hash(password);
        break;
    }
    case LockHashForm::Unknown:
        break;
    }
    return result;
}

void register_lock_commands() {
    register_command("lock_status", lock_status);
    register_command("lock_check", lock_check);
    register_command("lock_set", lock_set);
}

}  // namespace pelbo
