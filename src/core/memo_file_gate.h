// A native rewrite of the memo file (a restore) holds this gate from before
// it copies the old file until the main page has reloaded the new one. Page
// saves that arrive meanwhile are refused, so an array the page held before
// the reload never lands on the rewritten file.
#pragma once

#include <chrono>
#include <functional>

namespace pelbo {

// A page save asks first; false while a rewrite holds the gate. After a true
// answer the caller writes and then calls end_page_save.
bool begin_page_save();
void end_page_save();

// The main page read the memo file (load_memos).
void memo_file_reloaded();

class MemoFileRewrite {
public:
    // Waits for a page save in progress to end, then holds the gate.
    MemoFileRewrite();
    ~MemoFileRewrite();
    MemoFileRewrite(const MemoFileRewrite&) = delete;
    MemoFileRewrite& operator=(const MemoFileRewrite&) = delete;

    // Runs `ask_reload` (which tells the pages) and waits until the memo file
    // was read after it, or `timeout` passed.
    void reload_pages(const std::function<void()>& ask_reload, std::chrono::milliseconds timeout);
};

}  // namespace pelbo
