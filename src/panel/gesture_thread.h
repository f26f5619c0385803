// Bookkeeping shared by the pointer gestures whose worker threads follow the
// pointer every 16 ms (the panel resizes and the tab peel).
//
// Each gesture has a generation number that every start and every end moves
// on. A thread remembers the generation it was started with and stops as soon
// as it is no longer the current one, so a second start replaces the first
// and never leaves two threads following one record. Window work a thread
// asks for is posted to the main thread together with that generation and
// dropped there when the gesture ended (or restarted) meanwhile: the end
// commands run on the main thread too, so a poll that comes late changes
// nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/app.h"
#include "core/fault.h"
#include "core/shell.h"

namespace pelbo {

inline constexpr std::chrono::milliseconds kGesturePollInterval{16};

class GestureTrack {
public:
    // A new gesture (or its end): the generation moves on and is answered.
    uint64_t advance() { return generation_.fetch_add(1) + 1; }
    bool current(uint64_t generation) const { return generation_.load() == generation; }
    uint64_t generation() const { return generation_.load(); }
    // How many of this gesture's threads still run.
    int running() const { return running_.load(); }

    // Starts a detached thread for the gesture; counted until `body` returns.
    template <typename Body>
    void start_thread(std::string_view name, Body body) {
        start_counted_thread(name, running_, std::move(body));
    }

    // Posts `work` to the main thread; it runs only while `generation` is
    // still the current one when the main loop gets to it.
    template <typename Work>
    void post_while_current(App& app, uint64_t generation, Work work) {
        app.shell->post_to_main([this, generation, work = std::move(work)]() mutable {
            if (current(generation)) work();
        });
    }

private:
    std::atomic<uint64_t> generation_{0};
    std::atomic<int> running_{0};
};

}  // namespace pelbo
