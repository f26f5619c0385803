/*
 * Tests the process-wide registry that gives each window label a numeric id and keeps the newest
 * handle registered under it. Ids start at 1, rise by one per new label and stay with a label when
 * a newer handle replaces the old one. The first App registered is kept as the application handle
 * until reset_window_registry. The file also checks that notify_settings_changed sends its event
 * only while a "settings" window exists.
 */
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/app.h"
#include "core/registry.h"
#include "fake_shell.h"

namespace pelbo {
namespace {

using testkit::TestApp;

// Re-registering "main" answers its first id, 1, and a lookup of that id now finds main2.
TEST(WindowRegistry, LabelsKeepTheirFirstIdAndTheNewestHandle) {
    TestApp t;
    WindowHandle main1{"main", 1}, peel{"peel", 2}, main2{"main", 3};
    EXPECT_EQ(register_window_handle(t.app, main1), 1u);
    EXPECT_EQ(register_window_handle(t.app, peel), 2u);
    EXPECT_EQ(register_window_handle(t.app, main2), 1u);
    EXPECT_EQ(registry_window(1), std::optional<WindowHandle>(main2));
    EXPECT_EQ(registry_window(2), std::optional<WindowHandle>(peel));
}

// Re-registering cal-postit does not use up an id, so ghost gets 3 rather than 4.
TEST(WindowRegistry, IdsAreNeverReusedAcrossReRegistrations) {
    TestApp t;
    EXPECT_EQ(register_window_handle(t.app, {"main", 1}), 1u);
    EXPECT_EQ(register_window_handle(t.app, {"cal-postit", 2}), 2u);
    EXPECT_EQ(register_window_handle(t.app, {"cal-postit", 3}), 2u);
    EXPECT_EQ(register_window_handle(t.app, {"ghost", 4}), 3u);
}

// Zero and ids never handed out both answer none, before and after a registration.
TEST(WindowRegistry, UnknownIdsAnswerNone) {
    TestApp t;
    EXPECT_EQ(registry_window(0), std::nullopt);
    EXPECT_EQ(registry_window(1), std::nullopt);
    register_window_handle(t.app, {"main", 1});
    EXPECT_EQ(registry_window(0), std::nullopt);
    EXPECT_EQ(registry_window(2), std::nullopt);
    EXPECT_EQ(registry_window(UINT64_MAX), std::nullopt);
}

// A second App registering later does not replace the first; only a reset clears it.
TEST(WindowRegistry, FirstRegistrationStoresTheApplicationHandle) {
    TestApp t;
    App other;
    EXPECT_EQ(application_handle(), nullptr);
    register_window_handle(t.app, {"main", 1});
    EXPECT_EQ(application_handle(), &t.app);
    register_window_handle(other, {"peel", 2});
    EXPECT_EQ(application_handle(), &t.app);
    reset_window_registry();
    EXPECT_EQ(application_handle(), nullptr);
}

// Eight threads register the same twenty labels at once; every thread must get the same id for a
// given label.
TEST(WindowRegistry, ConcurrentRegistrationsGiveOneIdPerLabel) {
    TestApp t;
    constexpr int kThreads = 8;
    constexpr int kLabels = 20;
    std::vector<std::vector<uint64_t>> ids(kThreads, std::vector<uint64_t>(kLabels));
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int l = 0; l < kLabels; ++l)
                ids[i][l] = register_window_handle(t.app, {"postit-" + std::to_string(l), uint64_t(i)});
        });
    }
    for (auto& th : threads) th.join();
    std::set<uint64_t> distinct;
    for (int l = 0; l < kLabels; ++l) {
        for (int i = 1; i < kThreads; ++i) EXPECT_EQ(ids[i][l], ids[0][l]) << "label " << l;
        distinct.insert(ids[0][l]);
    }
    // Twenty distinct ids running from 1 to 20 means no id was skipped or handed out twice under
    // the race.
    EXPECT_EQ(distinct.size(), size_t(kLabels));
    EXPECT_EQ(*distinct.begin(), 1u);
    EXPECT_EQ(*distinct.rbegin(), uint64_t(kLabels));
}

TEST(WindowRegistry, LookupsMayRunWhileTheStateLockIsHeld) {
    TestApp t;
    // The id is taken outside the lock and looked up inside it.
    uint64_t id = register_window_handle(t.app, {"main", 1});
    // State lock first, registry second is the one allowed order.
    auto found = with_state(t.app, [&](AppState&) { return registry_window(id); });
    EXPECT_EQ(found, std::optional<WindowHandle>(WindowHandle{"main", 1}));
}

// Without a settings window the event is dropped rather than queued, and it is not sent again
// after the window closes.
TEST(SettingsChanged, IsSentOnlyWhileTheSettingsWindowExists) {
    TestApp t;
    t.shell.add_window("main");
    notify_settings_changed(t.app);
    EXPECT_TRUE(t.shell.events().empty());

    t.shell.add_window("settings");
    notify_settings_changed(t.app);
    auto events = t.shell.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "settings:changed");
    EXPECT_TRUE(events[0].payload.is_null());

    t.shell.close_window("settings");
    notify_settings_changed(t.app);
    EXPECT_EQ(t.shell.events().size(), 1u);
}

// An App that has no shell attached.
TEST(SettingsChanged, WithoutAShellNothingHappens) {
    App bare;
    notify_settings_changed(bare);  // must not crash
    SUCCEED();
}

}  // namespace
}  // namespace pelbo
