// A broken expectation of the program itself (a thread that cannot start, a
// constant that does not parse, a table that lists a name twice) is never
// recovered from: the message goes to standard error and the process ends.
#pragma once

#include <pthread.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace pelbo {

[[noreturn]] void internal_fault(std::string_view message);

// Starts a detached plain thread running `body`; one that cannot start is an
// internal fault named after the thread. The system knows the thread by the
// first 15 bytes of the name (ps, top, /proc).
template <typename Body>
void start_detached_thread(std::string_view name, Body body) {
    try {
        std::thread([shown = std::string(name.substr(0, 15)), body = std::move(body)]() mutable {
            pthread_setname_np(pthread_self(), shown.c_str());
            body();
        }).detach();
    } catch (const std::system_error& e) {
        internal_fault(std::string(name) + ": thread could not start: " + e.what());
    }
}

// The same for a thread counted in `running` from before it starts until
// its body has returned, so callers can tell when their threads are done.
template <typename Body>
void start_counted_thread(std::string_view name, std::atomic<int>& running, Body body) {
    struct Counted {
        std::atomic<int>* running;
        explicit Counted(std::atomic<int>* r) : running(r) { running->fetch_add(1); }
        ~Counted() { running->fetch_sub(1); }
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
    };
    auto count = std::make_shared<Counted>(&running);
    start_detached_thread(name, [count, body = std::move(body)]() mutable { body(); });
}

}  // namespace pelbo
