/*
 * Writes the data folder's "debug.log". Each message is stamped with wall-clock milliseconds by
 * log_line and appended in one write call on a freshly opened append-mode descriptor, so no handle
 * or lock is kept between calls. delete_debug_log removes the previous run's file.
 */
#include "core/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "core/json_files.h"

namespace pelbo {

std::string log_line(uint64_t epoch_millis, std::string_view message) {
    std::string line = "[" + std::to_string(epoch_millis) + "] ";
    line.append(message);
    line += '\n';
    return line;
}

std::string log_number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[512];
    // Shortest round-trip digits, in fixed notation (no exponent).
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    // If fixed notation does not fit the buffer, std::to_string's six-decimal form is used
    // instead.
    if (res.ec != std::errc()) return std::to_string(value);
    return std::string(buf, res.ptr);
}

void debug_log(const App& app, std::string_view message) {
    fs::path path = data_dir(app) / "debug.log";
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // A clock set before the epoch gives a negative count, which is logged as 0.
    std::string line = log_line(ms < 0 ? 0 : static_cast<uint64_t>(ms), message);
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
    ::close(fd);
}

void delete_debug_log(const App& app) {
    std::error_code ec;
    fs::remove(data_dir(app) / "debug.log", ec);
}

}  // namespace pelbo
