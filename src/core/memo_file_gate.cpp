/*
 * Coordinates page saves with a native rewrite of the memo file through one process-wide mutex,
 * condition variable and set of counters. A rewrite raises the rewrite count, which makes
 * begin_page_save refuse, and then waits for running saves to reach zero. reload_pages notes the
 * reload count, asks the pages to reload, and waits for memo_file_reloaded to raise it. Every
 * count change is followed by notify_all, so both waits re-check their conditions.
 */
#include "core/memo_file_gate.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pelbo {
namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int rewrites = 0;
    int saves_in_progress = 0;
    uint64_t reloads = 0;
};

Gate& gate() {
    static Gate g;
    return g;
}

}  // namespace

bool begin_page_save() {
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    if (g.rewrites > 0) return false;
    ++g.saves_in_progress;
    return true;
}

void end_page_save() {
    Gate& g = gate();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        --g.saves_in_progress;
    }
    // Notifying after the lock is released lets a waiting rewrite constructor wake and take the
    // mutex at once.
    g.changed.notify_all();
}

void memo_file_reloaded() {
    Gate& g = gate();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        ++g.reloads;
    }
    g.changed.notify_all();
}

MemoFileRewrite::MemoFileRewrite() {
    Gate& g = gate();
    std::unique_lock<std::mutex> lock(g.mutex);
    ++g.rewrites;  // refuse new saves at once, then let a running one finish
    g.changed.wait(lock, [&] { return g.saves_in_progress == 0; });
}

MemoFileRewrite::~MemoFileRewrite() {
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    --g.rewrites;
}

void MemoFileRewrite::reload_pages(const std::function<void()>& ask_reload, std::chrono::milliseconds timeout) {
    Gate& g = gate();
    uint64_t before;
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        before = g.reloads;
    }
    ask_reload();
    std::unique_lock<std::mutex> lock(g.mutex);
    // Only a reload counted after `before` was read ends the wait early; a reload counted earlier
    // does not. After the timeout it simply returns.
    g.changed.wait_for(lock, timeout, [&] { return g.reloads > before; });
}

}  // namespace pelbo
