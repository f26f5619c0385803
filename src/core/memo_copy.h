// The memo array as the main page last described it, kept so that a save
// carries only the memos that changed: tens of megabytes of memos cost far
// more to send across than to write. The page gives every memo it holds a key
// and a version, raised whenever one of the memo's fields changes; a save
// sends a changed memo whole with its key and version, and an unchanged one
// as the two numbers alone. The file still receives the whole array.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelbo {

using json = nlohmann::json;

struct MemoCopy {
    std::mutex mutex;
    // Chosen by the page at each load; entries name memos of this copy only.
    std::string token;
    json memos = json::array();
    // Key and version of each element of `memos`.
    std::vector<std::pair<uint64_t, uint64_t>> slots;
};

// A value in the form it comes back in after a page has parsed it and sent it
// again: each number becomes a double and is written as JavaScript writes it,
// so 300.0 comes back as 300, 2^60 as 1152921504606847000, -0.0 as 0 and a
// value too large for a double as null.
json as_sent_by_page(const json& value);

// The copy becomes the array the page was answered with (element i: key i,
// version 0), in the form the page will send it back. Anything but an array
// gives an empty copy.
void start_memo_copy(MemoCopy& copy, std::string token, json loaded);

// Applies one save. Each entry is [key, version], an unchanged memo the copy
// holds under exactly that key and version, or [key, version, memo], a memo
// sent whole. On success the copy holds the saved array in the entries'
// order, and only its keys; the answer is false (and the copy is emptied)
// when the token is not the copy's and an entry names a memo, when a named
// memo is not held at that version, when a key comes twice or an entry has
// another shape: the page then sends every memo whole.
bool apply_memo_changes(MemoCopy& copy, const std::string& token, const json& entries);

}  // namespace pelbo
