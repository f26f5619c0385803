// The lock password: its hash forms, checks and upgrades, and the commands
// with what they leave in the settings record and the log.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "core/json_files.h"
#include "core/router.h"
#include "fake_shell.h"
#include "memos/lock.h"

namespace pelbo {
namespace {

using namespace testkit;

// SHA-256 of "qemar:1234", as the old form stored it.
constexpr const char* kLegacy1234 = "34eb95511eb0476ea62d0ed08a70958a4bc6cfad6f259b1a07034e108ff07888";

// Argon2 strings of either variant read as Argon2. Only exactly 64 lowercase hex digits read as
// Legacy, so one digit short, uppercase, non-hex letters and empty all give Unknown.
TEST(LockHashForm, TellsTheStoredForms) {
    const std::string argon = *lock_hash("pw");
    struct Case {
        std::string stored;
        LockHashForm form;
    } cases[] = {
        {argon, LockHashForm::Argon2},
        {"$argon2i$v=19$m=32768,t=4,p=1$c2FsdHNhbHQ$aGFzaA", LockHashForm::Argon2},
        {kLegacy1234, LockHashForm::Legacy},
        {std::string(kLegacy1234).substr(1), LockHashForm::Unknown},  // 63 digits
        {"34EB95511EB0476EA62D0ED08A70958A4BC6CFAD6F259B1A07034E108FF07888", LockHashForm::Unknown},
        {std::string(64, 'g'), LockHashForm::Unknown},
        {"", LockHashForm::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(lock_hash_form(c.stored), c.form) << c.stored;
}

TEST(LockHash, OldFormIsTheHexDigestOfThePrefixedPassword) {
    // The old digest is 64 hex characters for any password, Hangul included.
    EXPECT_EQ(legacy_lock_hash("1234"), kLegacy1234);
    EXPECT_EQ(legacy_lock_hash("비밀").size(), 64u);
}

TEST(LockHash, NewHashesAreSaltedArgon2idAtTheInteractiveLimits) {
    const auto a = lock_hash("correct horse");
    const auto b = lock_hash("correct horse");
    ASSERT_TRUE(a && b);
    // The prefix fixes argon2id, version 19, m=65536 KiB (64 MiB) of memory, two passes and one
    // lane.
    EXPECT_EQ(a->rfind("$argon2id$v=19$m=65536,t=2,p=1$", 0), 0u) << *a;
    EXPECT_NE(*a, *b);  // a salt of its own each time
    // The encoded hash never contains the password text.
    EXPECT_EQ(a->find("correct horse"), std::string::npos);
}

TEST(LockCheck, AcceptsTheRightPasswordOfEachFormAndUpgradesTheOldOne) {
    const std::string argon = *lock_hash("한글 비번");
    struct Case {
        std::string stored;
        std::string password;
        bool matches;
        bool upgraded;
    } cases[] = {
        {argon, "한글 비번", true, false},
        {argon, "한글 비번 ", false, false},  // not trimmed
        {argon, "", false, false},
        {kLegacy1234, "1234", true, true},
        {kLegacy1234, "12345", false, false},
        {"", "", false, false},  // set, but nothing matches
        {"not a hash", "not a hash", false, false},
    };
    // A matching legacy hash yields an upgraded Argon2 string, which must check the same password
    // and ask for no further upgrade. Wrong passwords and Argon2 matches leave upgraded empty.
    for (const auto& c : cases) {
        const LockCheckResult r = check_lock_password(c.stored, c.password);
        EXPECT_EQ(r.matches, c.matches) << c.stored << " / " << c.password;
        EXPECT_EQ(r.upgraded.has_value(), c.upgraded) << c.stored << " / " << c.password;
        if (r.upgraded) {
            EXPECT_EQ(lock_hash_form(*r.upgraded), LockHashForm::Argon2);
            EXPECT_TRUE(check_lock_password(*r.upgraded, c.password).matches);
            EXPECT_FALSE(check_lock_password(*r.upgraded, c.password).upgraded);
        }
    }
}

class LockCommands : public ::testing::Test {
protected:
    // Registers the command tables before each test, so dispatch_command finds the names these
    // tests call.
    void SetUp() override {
        register_core_commands();
        register_lock_commands();
    }

    // Dispatches the command and waits for its reply, which must come exactly once; a missing
    // value returns the text "unanswered", which no expectation matches.
    json call(const std::string& name, json args = json::object()) {
        auto c = make_call(name, std::move(args));
        EXPECT_TRUE(dispatch_command(t.app, c.call));
        // Argon2id on a loaded machine can take seconds.
        EXPECT_TRUE(c.reply->wait(std::chrono::seconds(60))) << name;
        EXPECT_EQ(c.reply->answer_count(), 1);
        return c.reply->value().value_or(json("unanswered"));
    }

    // Reads lockHash from the live state; an empty optional means no password is set.
    std::optional<std::string> stored() {
        return with_state(t.app, [](AppState& s) { return s.settings.lockHash; });
    }
    // Reads the settings file from disk to check what was persisted.
    json settings_file() { return *read_json(store_file_path(t.app, "settings")); }

    TestApp t;
};

TEST_F(LockCommands, SetCheckAndRemoveAPassword) {
    EXPECT_EQ(call("lock_status"), json({{"hasPassword", false}}));
    EXPECT_EQ(call("lock_check", {{"pw", "anything"}}), json(false));

    EXPECT_EQ(call("lock_set", {{"pw", "0000"}}), json(true));
    EXPECT_EQ(call("lock_status"), json({{"hasPassword", true}}));
    ASSERT_TRUE(stored());
    EXPECT_EQ(lock_hash_form(*stored()), LockHashForm::Argon2);
    EXPECT_EQ(settings_file()["lockHash"], json(*stored()));
    EXPECT_EQ(call("lock_check", {{"pw", "0000"}}), json(true));
    EXPECT_EQ(call("lock_check", {{"pw", "0001"}}), json(false));

    // A null, empty or absent pw removes the password: each round sets one first, then checks it
    // is gone from both the state and the file.
    for (const json& none : {json({{"pw", nullptr}}), json({{"pw", ""}}), json::object()}) {
        EXPECT_EQ(call("lock_set", {{"pw", "x"}}), json(true));
        EXPECT_EQ(call("lock_set", none), json(true)) << none;
        EXPECT_FALSE(stored());
        EXPECT_FALSE(settings_file().contains("lockHash"));
    }
}

TEST_F(LockCommands, AnOldHashUnlocksWithItsPasswordAndIsThenReplaced) {
    with_state(t.app, [](AppState& s) { s.settings.lockHash = kLegacy1234; });
    // A wrong password leaves the old hash in place.
    EXPECT_EQ(call("lock_check", {{"pw", "4321"}}), json(false));
    EXPECT_EQ(stored(), kLegacy1234);

    // The right password unlocks, and the stored hash is replaced by a saved Argon2 one under
    // which the same password still unlocks.
    EXPECT_EQ(call("lock_check", {{"pw", "1234"}}), json(true));
    ASSERT_TRUE(stored());
    EXPECT_EQ(lock_hash_form(*stored()), LockHashForm::Argon2);
    EXPECT_EQ(settings_file()["lockHash"], json(*stored()));
    EXPECT_EQ(call("lock_check", {{"pw", "1234"}}), json(true));
}

TEST_F(LockCommands, TheCheckRunsOffTheMainThreadAndAnswersThroughTheMainLoop) {
    with_state(t.app, [](AppState& s) { s.settings.lockHash = *lock_hash("pw"); });
    // Posted tasks now wait in the fake shell's queue until run_posted, so the reply can be
    // observed both before and after the main loop runs.
    t.shell.set_run_posted_at_once(false);
    auto c = make_call("lock_check", {{"pw", "pw"}});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(dispatch_command(t.app, c.call));
    // dispatch returned before the hash was computed.
    EXPECT_FALSE(c.reply->answered());
    // Polls every 5 ms until the background check posts its answer, giving up after 60 seconds;
    // the reply must still be empty, because the posted task has not yet run.
    while (t.shell.posted_count() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(c.reply->answered());
    t.shell.run_posted();
    EXPECT_EQ(c.reply->value(), json(true));
}

TEST_F(LockCommands, PagesNeverSeeTheHashAndTheLogNeverHoldsIt) {
    EXPECT_EQ(call("lock_set", {{"pw", "p@ss"}}), json(true));
    const std::string hash = *stored();

    // store_read hands pages the settings record without the lockHash key.
    const json read = call("store_read", {{"name", "settings"}});
    ASSERT_TRUE(read.is_object());
    EXPECT_FALSE(read.contains("lockHash"));

    // A page writing the record it read keeps the password.
    json written = read;
    written["lockHash"] = "from a page";
    // store_write ignores the lockHash a page sends and keeps the stored hash.
    EXPECT_EQ(call("store_write", {{"name", "settings"}, {"data", written}}), json(true));
    EXPECT_EQ(settings_file()["lockHash"], json(hash));

    for (const char* pw : {"p@ss", "wrong"}) call("lock_check", {{"pw", pw}});
    with_state(t.app, [](AppState& s) { s.settings.lockHash = kLegacy1234; });
    call("lock_check", {{"pw", "1234"}});
    const std::vector<std::string> secrets = {"p@ss", "wrong", "1234", hash, kLegacy1234, *stored(), "$argon2"};
    // No log line may contain either password, either hash, the upgraded hash or the Argon2
    // prefix.
    for (const auto& line : log_messages(t.app)) {
        for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace pelbo
