// The program's only log, "debug.log" in the data folder, one line per message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelbo {

struct App;

// Appends "[<ms since epoch>] <message>\n"; never fails visibly. Any thread.
void debug_log(const App& app, std::string_view message);

// The line written for a message at a given time.
std::string log_line(uint64_t epoch_millis, std::string_view message);

// A float in plain decimal form for log messages: 300 -> "300", 412.5 -> "412.5".
std::string log_number(double value);

// "true" or "false".
inline const char* log_bool(bool value) { return value ? "true" : "false"; }

// Removes the previous run's log; a failure is ignored.
void delete_debug_log(const App& app);

}  // namespace pelbo
