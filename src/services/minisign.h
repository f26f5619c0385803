// Minisign public keys and signatures, and their verification with libsodium.
// Both travel as base64 of the whole minisign file (comment line and base64
// line; a signature adds its trusted comment and global signature).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelbo {

struct MinisignPublicKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the data
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<uint8_t, 64> global_signature{};
};

// Standard base64 (padded, no line breaks inside); none when malformed.
std::optional<std::string> decode_base64(std::string_view text);

// From the base64 text of a public-key file; none when it is not one.
std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file);

// From the base64 text of a signature file; none when it is not one.
std::optional<MinisignSignature> parse_minisign_signature(std::string_view base64_file);

// Empty when `data` carries a valid signature of `key`, including the global
// signature over the trusted comment; otherwise what is wrong.
std::string verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig, std::string_view data);

// The release version a trusted comment vouches for: the value of its one
// "version:" item (items are separated by tabs or spaces). None when there is
// no such item, or more than one.
std::optional<std::string> signed_release_version(std::string_view trusted_comment);

}  // namespace pelbo
