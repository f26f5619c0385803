/*
 * Reads minisign public-key and signature files, each given as base64 of the whole file, and
 * checks data against them with libsodium. Both parsers decode the outer base64, split it into
 * lines, and check the line count and comment prefixes. They then decode the inner base64 lines
 * and check the byte sizes and the algorithm tag before copying the fields into fixed arrays.
 * Verification checks the key id, then the signature over the data (plain, or over a BLAKE2b-512
 * hash), then the global signature over the signature and the trusted comment. The release version
 * should be taken from a trusted comment only after it has been verified.
 */
#include "services/minisign.h"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace pelbo {
namespace {

// call_once makes sure that concurrent first callers initialise the library exactly once.
void ensure_sodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Only fails when the system has no randomness source; verification
        // needs none, so the failure is not fatal here.
        [[maybe_unused]] const int ready = sodium_init();
    });
}

// The lines of a text file; a trailing line break ends the last line, CR-LF counts as one break.
std::vector<std::string_view> split_lines(std::string_view text) {
    // "a\r\nb\n" gives ["a", "b"] and "a\n\nb" gives ["a", "", "b"]; empty text gives no lines.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Does no bounds check: each caller has already matched the decoded size exactly, for example 42 =
// 2 + 8 + 32 for a key.
template <size_t N>
void copy_bytes(std::array<uint8_t, N>& out, const std::string& from, size_t offset) {
    std::memcpy(out.data(), from.data() + offset, N);
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    ensure_sodium();
    // Four characters decode to at most three bytes, plus three bytes of slack; 8 characters give
    // a 9-byte buffer.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t length = 0;
    const char* end = nullptr;
    // With no characters to ignore, any whitespace or line break fails the decode, and end must
    // reach the last character, so trailing text is rejected.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    if (end != text.data() + text.size()) return std::nullopt;
    out.resize(length);
    return out;
}

std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file) {
    auto file = decode_base64(base64_file);
    if (!file) return std::nullopt;
    auto lines = split_lines(*file);
    // The file's trailing line break adds no empty line, so a well-formed key file has exactly two
    // lines.
    if (lines.size() != 2 || !starts_with(lines[0], "untrusted comment: ")) return std::nullopt;
    auto raw = decode_base64(lines[1]);
    // The decoded key line has a 2-byte "Ed" tag, an 8-byte key id and a 32-byte key.
    if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return std::nullopt;
    MinisignPublicKey key;
    copy_bytes(key.key_id, *raw, 2);
    copy_bytes(key.key, *raw, 10);
    return key;
}

std::optional<MinisignSignature> parse_minisign_signature(std::string_view base64_file) {
    constexpr std::string_view kTrusted = "trusted comment: ";
    auto file = decode_base64(base64_file);
    if (!file) return std::nullopt;
    auto lines = split_lines(*file);
    if (lines.size() != 4 || !starts_with(lines[0], "untrusted comment: ") || !starts_with(lines[2], kTrusted))
        return std::nullopt;
    auto raw = decode_base64(lines[1]);
    auto global = decode_base64(lines[3]);
    // Signature line: 2-byte tag + 8-byte key id + 64-byte signature = 74 bytes. The global
    // signature is 64 bytes.
    if (!raw || raw->size() != 74 || !global || global->size() != 64) return std::nullopt;
    MinisignSignature sig;
    if (raw->compare(0, 2, "ED") == 0) sig.prehashed = true;
    else if (raw->compare(0, 2, "Ed") != 0) return std::nullopt;
    copy_bytes(sig.key_id, *raw, 2);
    copy_bytes(sig.signature, *raw, 10);
    // Kept byte for byte, because the global signature covers it exactly.
    sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    copy_bytes(sig.global_signature, *global, 0);
    return sig;
}

std::string verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig, std::string_view data) {
    ensure_sodium();
    // Comparing the key id first gives a clearer message than a failed check would.
    if (sig.key_id != key.key_id) return "signature made with another key";
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    int verified;
    if (sig.prehashed) {
        // The unkeyed 64-byte BLAKE2b hash of the data is what a prehashed signature signs.
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, bytes, data.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.key.data());
    } else {
        verified = crypto_sign_verify_detached(sig.signature.data(), bytes, data.size(), key.key.data());
    }
    if (verified != 0) return "signature verification failed";
    // The trusted comment is signed together with the signature it accompanies.
    std::string covered(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
    covered += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(covered.data()),
                                    covered.size(), key.key.data()) != 0)
        return "trusted comment signature verification failed";
    return {};
}

// "file:x version:1.2" gives 1.2. Two version items give none, and "version:" with no value gives
// none. Runs of spaces yield empty items, which never match.
std::optional<std::string> signed_release_version(std::string_view trusted_comment) {
    constexpr std::string_view kItem = "version:";
    std::optional<std::string> found;
    size_t pos = 0;
    while (pos < trusted_comment.size()) {
        size_t end = trusted_comment.find_first_of(" \t", pos);
        std::string_view item = trusted_comment.substr(pos, end == std::string_view::npos ? end : end - pos);
        if (starts_with(item, kItem)) {
            if (found) return std::nullopt;
            found = std::string(item.substr(kItem.size()));
        }
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    if (found && found->empty()) return std::nullopt;
    return found;
}

}  // namespace pelbo
