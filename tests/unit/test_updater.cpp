/*
 * Checks the update path from signature to file swap. Minisign public keys and signatures are
 * parsed and then verified against data. The signed trusted comment must carry exactly one version
 * item, which must match the release manifest's version and be newer than the running version.
 * Updater::build accepts only an https URL with a host, a parseable key and a semantic current
 * version. replace_file_contents swaps a file's bytes in place and keeps its mode.
 */
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "minisign_signing.h"
#include "services/minisign.h"
#include "services/update_commands.h"
#include "services/updater.h"
#include "temp_dir.h"

namespace pelbo {
namespace {

namespace mt = minisign_testing;

// A fresh key for each test. The literal is split after "\x7f" so that the hex escape does not
// also take the 'E' as a digit. The length 22 counts the 21 written bytes plus the literal's
// closing NUL, which keeps the embedded zero bytes.
struct Signed {
    mt::Key key = mt::make_key();
    std::string data = std::string("\x7f" "ELF package bytes\0\1\2", 22);
};

// The check does not stop the test. A key that fails to parse falls back to an empty key, so the
// later verifications fail instead of the test crashing.
MinisignPublicKey parsed_key(const mt::Key& key) {
    auto parsed = parse_minisign_public_key(mt::public_key_file(key));
    EXPECT_TRUE(parsed.has_value());
    return parsed.value_or(MinisignPublicKey{});
}

// Covers the prehashed and the raw signature form. verify_minisign answers an empty string on
// success and error text otherwise. The tab inside the trusted comment survives parsing.
TEST(Minisign, VerifiesBothSignatureForms) {
    Signed s;
    for (bool prehash : {true, false}) {
        auto sig = parse_minisign_signature(mt::signature_file(s.key, s.data, "timestamp:1\tversion:2.0.0", prehash));
        ASSERT_TRUE(sig.has_value());
        EXPECT_EQ(sig->prehashed, prehash);
        EXPECT_EQ(sig->trusted_comment, "timestamp:1\tversion:2.0.0");
        EXPECT_EQ(verify_minisign(parsed_key(s.key), *sig, s.data), "") << prehash;
    }
}

TEST(Minisign, RefusesTamperedDataCommentOrKey) {
    Signed s;
    const MinisignPublicKey key = parsed_key(s.key);
    auto sig = *parse_minisign_signature(mt::signature_file(s.key, s.data, "version:2.0.0"));

    // Flipping the lowest bit of the last byte must break verification.
    std::string changed = s.data;
    changed.back() ^= 1;
    EXPECT_NE(verify_minisign(key, sig, changed), "");

    // The trusted comment is covered by the global signature.
    MinisignSignature other_comment = sig;
    other_comment.trusted_comment = "version:9.0.0";
    EXPECT_NE(verify_minisign(key, other_comment, s.data), "");

    // Another key, with the same id or its own.
    mt::Key stranger = mt::make_key();
    EXPECT_NE(verify_minisign(parsed_key(stranger), sig, s.data), "");
    // A stranger's key given this signature's key id still fails, so matching ids alone is not
    // enough to pass.
    MinisignPublicKey same_id = parsed_key(stranger);
    same_id.key_id = key.key_id;
    EXPECT_NE(verify_minisign(same_id, sig, s.data), "");
}

TEST(Minisign, ParsesOnlyWellFormedFiles) {
    Signed s;
    const std::string good_sig = mt::signature_file(s.key, s.data, "version:1.0.0");
    EXPECT_TRUE(parse_minisign_signature(good_sig));
    // The bad signatures are, in order: empty text, text that is not base64, a public key file, an
    // unknown algorithm tag "Ex", a signature line of 73 decoded bytes instead of the 74 needed (2
    // for the algorithm, 8 for the key id and 64 for the signature), and a second line without the
    // "trusted comment: " prefix.
    const std::vector<std::string> bad_signatures = {
        "",
        "not base64!",
        mt::public_key_file(s.key),
        mt::base64("untrusted comment: x\n" + mt::base64("Ex" + std::string(72, 'a')) + "\ntrusted comment: t\n" +
                   mt::base64(std::string(64, 'b')) + "\n"),
        mt::base64("untrusted comment: x\n" + mt::base64("ED" + std::string(71, 'a')) + "\ntrusted comment: t\n" +
                   mt::base64(std::string(64, 'b')) + "\n"),
        mt::base64("untrusted comment: x\n" + mt::base64("ED" + std::string(72, 'a')) + "\nuntrusted: t\n" +
                   mt::base64(std::string(64, 'b')) + "\n"),
    };
    for (const auto& text : bad_signatures) EXPECT_FALSE(parse_minisign_signature(text)) << text;

    EXPECT_TRUE(parse_minisign_public_key(mt::public_key_file(s.key)));
    EXPECT_FALSE(parse_minisign_public_key(good_sig));
    // A key line must decode to 42 bytes (2 for the algorithm, 8 for the id and 32 for the key).
    // This one has 41, so it is refused.
    EXPECT_FALSE(parse_minisign_public_key(mt::base64("untrusted comment: k\n" + mt::base64("Ed" + std::string(39, 'k')) + "\n")));
}

// Items are split on tabs or spaces, and the version item must start an item, so "myversion:" does
// not count. An empty value, a missing item or two version items all give nullopt.
TEST(Minisign, SignedVersionIsTheOneVersionItem) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"version:1.2.3", "1.2.3"},
        {"timestamp:1700000000\tfile:pelbo\tversion:2.0.0-rc.1", "2.0.0-rc.1"},
        {"file:pelbo version:3.0.0 hashed", "3.0.0"},
        {"timestamp:1\tfile:pelbo", std::nullopt},
        {"version:", std::nullopt},
        {"version:1.0.0 version:2.0.0", std::nullopt},
        {"myversion:1.0.0", std::nullopt},
    };
    for (const auto& [comment, version] : cases) EXPECT_EQ(signed_release_version(comment), version) << comment;
}

// Any extra members are placed between version and platforms, so extra must end with a comma.
std::string manifest_text(const std::string& version, const std::string& signature, const std::string& extra = "") {
    return R"({"version":")" + version + R"(",)" + extra +
           R"("platforms":{"linux-x86_64":{"url":"https://example.com/pelbo","signature":")" + signature + R"("}}})";
}

TEST(ReleaseManifest, ReadsTheEntryOfThisPlatform) {
    auto reading = parse_release_manifest(manifest_text("2.0.0", "c2ln", R"("notes":"고침","pub_date":"2026-01-02",)"));
    ASSERT_TRUE(reading.manifest) << reading.error;
    EXPECT_EQ(reading.manifest->version, "2.0.0");
    EXPECT_EQ(reading.manifest->notes, "고침");
    EXPECT_EQ(reading.manifest->pub_date, "2026-01-02");
    EXPECT_EQ(reading.manifest->url, "https://example.com/pelbo");
    EXPECT_EQ(reading.manifest->signature, "c2ln");

    // A null notes field is read as an empty string, while a number in notes is refused.
    auto without_notes = parse_release_manifest(manifest_text("2.0.0", "c2ln", R"("notes":null,)"));
    ASSERT_TRUE(without_notes.manifest);
    EXPECT_EQ(without_notes.manifest->notes, "");

    // Unusable manifests are: not an object, cut short, a version that is not full semantic ("2.0"
    // or a leading "v"), a numeric notes field, no linux-x86_64 entry, an entry with no signature
    // or a non-string url, and no platforms at all. Each gives a manifest-less reading with error
    // text.
    const std::vector<std::string> unusable = {
        "[]",
        "{",
        manifest_text("2.0", "c2ln"),
        manifest_text("v2.0.0", "c2ln"),
        manifest_text("2.0.0", "c2ln", R"("notes":5,)"),
        R"({"version":"2.0.0","platforms":{"windows-x86_64":{"url":"https://e/x","signature":"s"}}})",
        R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://e/x"}}})",
        R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":7,"signature":"s"}}})",
        R"({"version":"2.0.0"})",
    };
    for (const auto& text : unusable) {
        auto bad = parse_release_manifest(text);
        EXPECT_FALSE(bad.manifest) << text;
        EXPECT_NE(bad.error, "") << text;
    }
}

TEST(ReleaseManifest, AcceptsOnlyNewerReleasesItsSignatureVouchesFor) {
    Signed s;
    const SemVer running = *parse_semver("1.1.1");
    auto release = [&](const std::string& version, const std::string& vouched) {
        ReleaseManifest m;
        m.version = version;
        m.url = "https://example.com/pelbo";
        m.signature = mt::signature_file(s.key, s.data, "timestamp:1\tversion:" + vouched);
        return m;
    };
    EXPECT_EQ(release_acceptance_error(release("1.2.0", "1.2.0"), running), "");
    EXPECT_EQ(release_acceptance_error(release("1.1.2-rc.1", "1.1.2-rc.1"), running), "");
    // Downgrades, the same version, and a replayed older package under a newer manifest.
    EXPECT_NE(release_acceptance_error(release("1.1.1", "1.1.1"), running), "");
    EXPECT_NE(release_acceptance_error(release("1.0.9", "1.0.9"), running), "");
    EXPECT_NE(release_acceptance_error(release("1.1.1-rc.9", "1.1.1-rc.9"), running), "");
    EXPECT_NE(release_acceptance_error(release("2.0.0", "1.0.0"), running), "");
    ReleaseManifest unsigned_version = release("2.0.0", "2.0.0");
    unsigned_version.signature = mt::signature_file(s.key, s.data, "timestamp:1\tfile:pelbo");
    EXPECT_NE(release_acceptance_error(unsigned_version, running), "");
}

// URLs must use https and have a host. A key that decodes but is not a minisign key, or a current
// version like "one", is refused.
TEST(Updater, BuildsOnlyFromUsableSettings) {
    const std::string key = mt::public_key_file(mt::make_key());
    EXPECT_TRUE(Updater::build({"https://updates.example.com/latest.json", key, "1.1.1", ""}));
    EXPECT_FALSE(Updater::build({"http://updates.example.com/latest.json", key, "1.1.1", ""}));
    EXPECT_FALSE(Updater::build({"https:///latest.json", key, "1.1.1", ""}));
    EXPECT_FALSE(Updater::build({"https://updates.example.com/latest.json", "bm90IGEga2V5", "1.1.1", ""}));
    EXPECT_FALSE(Updater::build({"https://updates.example.com/latest.json", key, "one", ""}));
}

TEST(Updater, ChecksFailWithoutReachingAnyServer) {
    // A port nothing listens on: the check fails with a describable error.
    auto updater = Updater::build({"https://127.0.0.1:9/latest.json", mt::public_key_file(mt::make_key()), "1.1.1", ""});
    ASSERT_TRUE(updater);
    Updater::Check check = updater->check();
    EXPECT_EQ(check.outcome, Updater::Check::Outcome::Failed);
    EXPECT_NE(check.error, "");
}

// Mode 0751 must survive the replacement. Any directory entry other than exe adds 100 to the
// count, so a leftover staging file makes it larger than 1. A missing target is reported as an
// error, not created.
TEST(Updater, ReplacingAFileKeepsItsModeAndLeavesNoStagingFile) {
    TempDir dir;
    const auto exe = dir.path() / "pelbo";
    TempDir::write(exe, "old");
    ::chmod(exe.c_str(), 0751);
    EXPECT_EQ(replace_file_contents(exe, "new build"), "");
    EXPECT_EQ(TempDir::read(exe), "new build");
    struct stat st {};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path() == exe ? 1 : 100;
    EXPECT_EQ(entries, 1u);
    EXPECT_NE(replace_file_contents(dir.path() / "missing", "x"), "");
}

// Matches "windowsapps" anywhere in the path, in any letter case, even after a byte that is not
// valid UTF-8. A hyphenated "windows-apps" does not match.
TEST(StoreBuild, PathContainingWindowsAppsInAnyCase) {
    EXPECT_TRUE(is_store_build_path("C:/Program Files/WindowsApps/Pelbo/pelbo.exe"));
    EXPECT_TRUE(is_store_build_path("/opt/WINDOWSAPPS/pelbo"));
    EXPECT_TRUE(is_store_build_path("/opt/\xff/windowsapps/pelbo"));
    EXPECT_FALSE(is_store_build_path("/usr/bin/pelbo"));
    EXPECT_FALSE(is_store_build_path("/opt/windows-apps/pelbo"));
}

}  // namespace
}  // namespace pelbo
