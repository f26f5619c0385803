// Killing a writer at any moment must leave every file whole: each target
// parses and equals one of the versions that were written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/app.h"
#include "core/json_files.h"
#include "temp_dir.h"

using namespace pelbo;

namespace {

// Every memo carries k and the letter 'a' + k % 26, so the first element's version is enough to
// rebuild the whole expected array.
json big_version(int k) {
    json memos = json::array();
    for (int i = 0; i < 400; ++i)
        memos.push_back({{"id", std::to_string(i)}, {"html", std::string(200, 'a' + k % 26)}, {"version", k}});
    return memos;
}

// Runs in the forked child and stops only when killed. Each pass writes settings and then memos,
// with a rising k so every pass differs.
[[noreturn]] void write_forever(const App& app) {
    for (int k = 1;; ++k) {
        Settings s;
        s.lastSeenVersion = std::to_string(k);
        write_json_atomic(store_file_path(app, "settings"), settings_json_value(s));
        write_json_atomic(memos_path(app), big_version(k));
    }
}

}  // namespace

TEST(CrashWrites, KilledWriterNeverLeavesAHalfFile) {
    TempDir dir;
    App app;
    app.user_data_base = dir.path();
    // A fixed seed makes the 200 kill delays, 200 to 15000 microseconds, the same on every run.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delay_us(200, 15000);

    for (int trial = 0; trial < 200; ++trial) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) write_forever(app);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
        kill(child, SIGKILL);
        int status = 0;
        // Reaping the child before reading means no write can still be in progress.
        waitpid(child, &status, 0);

        if (auto settings = read_json(store_file_path(app, "settings"))) {
            Settings s;
            apply_settings_json(s, *settings);
            // The round trip through apply_settings_json shows the file is a complete settings
            // record, not just valid JSON.
            EXPECT_EQ(settings_json_value(s), *settings) << "trial " << trial;
        } else {
            // Only before the very first rename may the file be missing.
            EXPECT_FALSE(fs::exists(store_file_path(app, "settings"))) << "trial " << trial;
        }
        if (auto memos = read_json(memos_path(app))) {
            ASSERT_TRUE(memos->is_array());
            int k = (*memos)[0]["version"].get<int>();
            EXPECT_EQ(*memos, big_version(k)) << "trial " << trial;
        } else {
            EXPECT_FALSE(fs::exists(memos_path(app))) << "trial " << trial;
        }
    }
}
