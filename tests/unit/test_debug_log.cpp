/*
 * Checks the debug log: a line is the given timestamp in brackets, a space, the message and one
 * newline; numbers and booleans are written as plain text; lines are appended to debug.log in the
 * data folder, which delete_debug_log clears for a fresh run; and a write that cannot happen is
 * dropped without an error.
 */
#include <gtest/gtest.h>

#include "core/app.h"
#include "core/debug_log.h"
#include "core/json_files.h"
#include "temp_dir.h"

using namespace pelbo;

TEST(DebugLog, LineFormat) {
    EXPECT_EQ(log_line(1734270000123, "=== app start ==="), "[1734270000123] === app start ===\n");
    // Newlines inside the message stay as they are; only one newline is added at the end.
    EXPECT_EQ(log_line(0, "a\nb"), "[0] a\nb\n");
}

TEST(DebugLog, PlainNumbers) {
    // No trailing ".0" and no exponent: 1e21 comes out as all twenty-two digits.
    const std::pair<double, const char*> cases[] = {
        {300.0, "300"}, {412.5, "412.5"}, {-3.0, "-3"}, {0.1, "0.1"}, {1e21, "1000000000000000000000"},
        {0.0, "0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(log_number(value), text) << value;
    EXPECT_STREQ(log_bool(true), "true");
}

TEST(DebugLog, AppendsLinesAndStartsFresh) {
    TempDir dir;
    App app;
    app.user_data_base = dir.path();
    debug_log(app, "old run");
    delete_debug_log(app);
    debug_log(app, "=== app start ===");
    debug_log(app, "두 번째");
    const std::string text = TempDir::read(data_dir(app) / "debug.log");
    EXPECT_EQ(text.find("old run"), std::string::npos);
    ASSERT_EQ(text.front(), '[');
    EXPECT_NE(text.find("] === app start ===\n["), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - std::string("] 두 번째\n").size()), "] 두 번째\n");
}

TEST(DebugLog, UnwritableFolderIsSilent) {
    TempDir dir;
    App app;
    app.user_data_base = dir.path();
    // A folder sitting at the log file's path makes opening the file fail; debug_log must neither
    // throw nor remove that folder.
    fs::create_directories(data_dir(app) / "debug.log" / "x");  // a folder where the file goes
    debug_log(app, "nothing happens");
    EXPECT_TRUE(fs::is_directory(data_dir(app) / "debug.log"));
}
