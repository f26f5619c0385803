// The self-update facility: a static JSON release manifest fetched over HTTPS,
// the package (the program's single executable) verified with its minisign
// signature, and the running executable replaced in place.
//
// Manifest: {"version", "notes"?, "pub_date"?, "platforms": {"linux-x86_64":
// {"url", "signature"}}}; "signature" is the base64 text of the package's
// minisign signature file, whose trusted comment carries "version:<version>".
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "services/minisign.h"
#include "services/semver.h"

namespace pelbo {

namespace fs = std::filesystem;

inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";
inline constexpr size_t kMaxManifestBytes = 1 << 20;
inline constexpr size_t kMaxPackageBytes = size_t{512} << 20;

struct UpdaterSettings {
    std::string endpoint;         // the manifest's https address
    std::string public_key;       // base64 of a minisign public-key file
    std::string running_version;  // compared with the manifest's version
    std::string trusted_roots;    // a PEM file of certificate authorities; empty: the system's
};

struct ReleaseManifest {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;
};

// The manifest's entry for `platform`, or the reason it is unusable.
struct ManifestReading {
    std::optional<ReleaseManifest> manifest;
    std::string error;
};
ManifestReading parse_release_manifest(std::string_view text, std::string_view platform = kUpdatePlatform);

// Whether the manifest's release may replace `running`: its version must be
// newer, and its signature must vouch for exactly that version. Empty when
// it may; otherwise the reason.
std::string release_acceptance_error(const ReleaseManifest& release, const SemVer& running);

// Whether an address is one the updater fetches: https with a host.
bool is_https_address(std::string_view address);

class Updater {
public:
    // None when the settings cannot work: an endpoint that is not https, a
    // public key that does not decode, a running version that is no version.
    static std::optional<Updater> build(const UpdaterSettings& settings);

    struct Check {
        enum class Outcome { Update, Current, Failed };
        Outcome outcome = Outcome::Failed;
        ReleaseManifest release;  // Update only
        std::string error;        // Failed only
    };
    Check check() const;

    // Fetches the release's package, verifies it and replaces `executable`
    // with it (same folder, same mode). Empty on success, else the reason;
    // on failure the executable is unchanged.
    std::string download_and_install(const ReleaseManifest& release, const fs::path& executable) const;

private:
    UpdaterSettings settings_;
    MinisignPublicKey key_;
    SemVer running_;
};

// Replaces `target` by `bytes` through a staging file in its folder, flushed
// to disk and renamed over it, keeping its permission bits. Empty on success.
std::string replace_file_contents(const fs::path& target, std::string_view bytes);

}  // namespace pelbo
