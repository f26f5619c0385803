// Minisign keys and signatures made with libsodium, for tests: the files in
// the base64 form the updater reads.
#pragma once

#include <sodium.h>

#include <cstring>
#include <string>

namespace minisign_testing {

// Each field holds raw bytes rather than text. make_key returns a Key with every field empty when
// libsodium cannot be initialised, and callers detect that case by an empty id.
struct Key {
    std::string id;  // 8 bytes
    std::string public_key;  // 32 bytes
    std::string secret_key;  // 64 bytes
};

inline std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

inline Key make_key() {
    if (sodium_init() < 0) return {};
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], id[8];
    crypto_sign_keypair(pk, sk);
    randombytes_buf(id, sizeof id);
    return Key{std::string(reinterpret_cast<char*>(id), sizeof id), std::string(reinterpret_cast<char*>(pk), sizeof pk),
               std::string(reinterpret_cast<char*>(sk), sizeof sk)};
}

// The base64 of the public-key file.
inline std::string public_key_file(const Key& key) {
    // The inner base64 covers the tag "Ed", the 8-byte id and the 32-byte public key, 42 bytes in
    // all. The whole file text is then base64-encoded once more.
    return base64("untrusted comment: minisign public key\n" + base64("Ed" + key.id + key.public_key) + "\n");
}

// Produces a detached Ed25519 signature of crypto_sign_BYTES bytes. key.secret_key must hold the
// full 64-byte secret key.
inline std::string sign_bytes(const Key& key, const std::string& message) {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         reinterpret_cast<const unsigned char*>(key.secret_key.data()));
    return std::string(reinterpret_cast<char*>(sig), sizeof sig);
}

// The base64 of the signature file of `data`, "ED" (pre-hashed) or "Ed".
inline std::string signature_file(const Key& key, const std::string& data, const std::string& trusted_comment,
                                  bool prehash = true) {
    std::string signed_part = data;
    if (prehash) {
        // With prehash, the 64-byte BLAKE2b hash of data is signed in place of data itself.
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                           0);
        signed_part.assign(reinterpret_cast<char*>(hash), sizeof hash);
    }
    const std::string signature = sign_bytes(key, signed_part);
    // The global signature covers the raw signature followed by the trusted comment, which ties
    // the comment to the signature.
    const std::string global = sign_bytes(key, signature + trusted_comment);
    return base64("untrusted comment: signature from minisign secret key\n" +
                  base64((prehash ? "ED" : "Ed") + key.id + signature) + "\ntrusted comment: " + trusted_comment + "\n" +
                  base64(global) + "\n");
}

}  // namespace minisign_testing
