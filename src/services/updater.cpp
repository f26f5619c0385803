/*
 * Looks for a newer release and installs it over the executable. Updater::build checks the
 * endpoint, the minisign public key and the running version once. check downloads the manifest
 * over HTTPS, reads it and keeps the release only when it is newer. download_and_install checks
 * the release against the running version and its signature's trusted comment before downloading
 * anything. It then fetches the package, verifies its signature over the bytes and replaces the
 * file. Every fetch goes through https_get with a size cap and time limits.
 */
#include "services/updater.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <mutex>

#include <glib.h>

#include "config/identity.h"
#include "core/json_files.h"
#include "services/file_writes.h"

namespace pelbo {
namespace {

// The connect limit is separate from the whole-transfer limit, which is 30 s for the manifest and
// 600 s for the package.
constexpr long kConnectTimeoutSeconds = 15;
constexpr long kManifestTimeoutSeconds = 30;
constexpr long kPackageTimeoutSeconds = 600;
// A transfer slower than this for this long has stalled.
constexpr long kLowSpeedBytesPerSecond = 1024;
constexpr long kLowSpeedSeconds = 30;

// call_once makes concurrent first fetches run the global curl setup only once.
void ensure_curl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
    std::string bytes;
    size_t cap = 0;
    bool too_large = false;
};

// Before a chunk is appended it must fit under the cap: with cap 1000, 900 bytes held and a
// 200-byte chunk, 1100 exceeds 1000 and the transfer stops. Returning fewer bytes than offered
// makes curl abort; too_large tells this apart from other errors.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    if (body->bytes.size() + n > body->cap) {
        body->too_large = true;
        return 0;  // ends the transfer
    }
    body->bytes.append(data, n);
    return n;
}

struct Fetched {
    std::string bytes;
    std::string error;  // empty on success
};

// GET over verified HTTPS only; redirects are followed only to HTTPS.
Fetched https_get(const std::string& url, size_t cap, long timeout_seconds, const std::string& trusted_roots) {
    ensure_curl();
    Fetched out;
    if (!is_https_address(url)) {
        out.error = "not an https address: " + url;
        return out;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        out.error = "network library unavailable";
        return out;
    }
    Body body;
    body.cap = cap;
    char error_text[CURL_ERROR_SIZE] = {0};
    // The User-Agent is the product name, a slash and the app version.
    const std::string agent = std::string(kProductName) + "/" + std::string(kAppVersion);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The first request and every redirect are limited to https, with at most 5 redirects.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty path leaves curl's default CA store in place.
    if (!trusted_roots.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, trusted_roots.c_str());
    // An HTTP status of 400 or more fails the transfer instead of collecting the error page as the
    // body.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Stops curl from using signals for its timeouts, which matters when fetches run on worker
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    // Refuses early when the server announces a larger length; collect still catches bodies of
    // unannounced length.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (body.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        out.error = "response larger than " + std::to_string(cap) + " bytes: " + url;
    } else if (code != CURLE_OK) {
        // The detailed error buffer is preferred, and curl's generic text is used when it stays
        // empty.
        out.error = std::string(error_text[0] ? error_text : curl_easy_strerror(code)) + ": " + url;
    } else {
        out.bytes = std::move(body.bytes);
    }
    return out;
}

const json* member(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// An optional text member: absent or null gives "", another type is an error.
bool optional_text(const json& object, const char* key, std::string& out) {
    const json* v = member(object, key);
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

}  // namespace

bool is_https_address(std::string_view address) {
    constexpr std::string_view kScheme = "https://";
    if (address.size() <= kScheme.size()) return false;
    for (size_t i = 0; i < kScheme.size(); ++i)
        if (g_ascii_tolower(address[i]) != kScheme[i]) return false;
    GUri* uri = g_uri_parse(std::string(address).c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    const char* host = g_uri_get_host(uri);
    const bool ok = host && *host;
    g_uri_unref(uri);
    return ok;
}

// Each failure sets error and leaves manifest empty. notes and pub_date are optional, and the
// platforms entry for this platform must be an object with text url and signature.
ManifestReading parse_release_manifest(std::string_view text, std::string_view platform) {
    ManifestReading out;
    auto value = parse_json_text(text);
    if (!value || !value->is_object()) {
        out.error = "manifest is not a JSON object";
        return out;
    }
    ReleaseManifest m;
    const json* version = member(*value, "version");
    if (!version || !version->is_string() || !parse_semver(version->get<std::string>())) {
        out.error = "manifest has no valid version";
        return out;
    }
    m.version = version->get<std::string>();
    if (!optional_text(*value, "notes", m.notes) || !optional_text(*value, "pub_date", m.pub_date)) {
        out.error = "manifest notes or pub_date is not text";
        return out;
    }
    const json* platforms = member(*value, "platforms");
    // A platforms member that is not an object counts as naming no release.
    const json* entry = platforms && platforms->is_object() ? member(*platforms, std::string(platform).c_str()) : nullptr;
    if (!entry || !entry->is_object()) {
        out.error = "manifest names no release for " + std::string(platform);
        return out;
    }
    const json* url = member(*entry, "url");
    const json* signature = member(*entry, "signature");
    if (!url || !url->is_string() || !signature || !signature->is_string()) {
        out.error = "manifest entry for " + std::string(platform) + " lacks url or signature";
        return out;
    }
    m.url = url->get<std::string>();
    m.signature = signature->get<std::string>();
    out.manifest = std::move(m);
    return out;
}

std::string release_acceptance_error(const ReleaseManifest& release, const SemVer& running) {
    auto version = parse_semver(release.version);
    if (!version) return "release version is not a version: " + release.version;
    if (compare_semver(*version, running) <= 0) return "release " + release.version + " is not newer than the running version";
    auto sig = parse_minisign_signature(release.signature);
    if (!sig) return "release signature is not a minisign signature";
    auto vouched = signed_release_version(sig->trusted_comment);
    if (!vouched) return "release signature names no version";
    if (*vouched != release.version) return "release signature is for version " + *vouched + ", not " + release.version;
    return {};
}

// None when the endpoint is not HTTPS, the key does not parse, or the running version is not a
// version.
std::optional<Updater> Updater::build(const UpdaterSettings& settings) {
    if (!is_https_address(settings.endpoint)) return std::nullopt;
    auto key = parse_minisign_public_key(settings.public_key);
    auto running = parse_semver(settings.running_version);
    if (!key || !running) return std::nullopt;
    Updater updater;
    updater.settings_ = settings;
    updater.key_ = *key;
    updater.running_ = *running;
    return updater;
}

Updater::Check Updater::check() const {
    Check out;
    Fetched fetched = https_get(settings_.endpoint, kMaxManifestBytes, kManifestTimeoutSeconds, settings_.trusted_roots);
    if (!fetched.error.empty()) {
        out.error = fetched.error;
        return out;
    }
    ManifestReading reading = parse_release_manifest(fetched.bytes);
    if (!reading.manifest) {
        out.error = reading.error;
        return out;
    }
    // parse_release_manifest only returns a manifest whose version parses. An equal or older
    // version counts as Current, and the release is kept only when it is newer.
    const bool newer = compare_semver(*parse_semver(reading.manifest->version), running_) > 0;
    out.outcome = newer ? Check::Outcome::Update : Check::Outcome::Current;
    if (newer) out.release = std::move(*reading.manifest);
    return out;
}

std::string Updater::download_and_install(const ReleaseManifest& release, const fs::path& executable) const {
    // Refused before any download: an old or replayed release.
    if (std::string error = release_acceptance_error(release, running_); !error.empty()) return error;
    Fetched package = https_get(release.url, kMaxPackageBytes, kPackageTimeoutSeconds, settings_.trusted_roots);
    if (!package.error.empty()) return package.error;
    // A successful but empty download is refused.
    if (package.bytes.empty()) return "empty package: " + release.url;
    // release_acceptance_error has already checked that this signature parses.
    auto sig = parse_minisign_signature(release.signature);
    if (std::string error = verify_minisign(key_, *sig, package.bytes); !error.empty()) return error;
    return replace_file_contents(executable, package.bytes);
}

// The target must be an existing regular file. Its permission bits, including setuid, setgid and
// sticky (mask 07777), are passed on to the replacement.
std::string replace_file_contents(const fs::path& path, std::string_view bytes) {
    const fs::path target = write_target(path);
    struct stat old {};
    if (::stat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return "cannot read " + target.string();
    return write_file_replacing(target, bytes, old.st_mode & 07777);
}

}  // namespace pelbo
