// A broken expectation of the program itself (a thread that cannot start, a
// constant that does not parse, a table that lists a name twice) is never
// recovered from: the message goes to standard error and the process ends.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace pelbo {

[[noreturn]] void internal_fault(std::string_view message);

// Starts a detached plain thread running `body`; one that cannot start is an
// internal fault named after the thread.
template <typename Body>
void start_detached_thread(std::string_view name, Body body) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
        internal_fault(std::string(name) + ": thread could not start: " + e.what());
    }
}

}  // namespace pelbo
