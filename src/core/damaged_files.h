// Files of the data folder that exist but cannot be read as what they hold are
// never written over: they are first moved aside to a copy that nothing ever
// overwrites, the debug log says so, and the main page shows one toast naming
// the copy. Readers then see them as missing and apply their defaults.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelbo {

struct App;
using json = nlohmann::json;
namespace fs = std::filesystem;

// What a data-folder file must hold to be read as itself.
enum class FileShape {
    MemoArray,  // "memos.json": an array (the page skips elements that are no memo)
    Object,     // "settings.json"
    Document,   // the other stores: any JSON value (the pages judge the rest)
};

// The shape of a named store's file (the name passed is_store_name_allowed).
FileShape store_shape(std::string_view store_name);

bool fits_shape(const json& value, FileShape shape);

// "memos.json" set aside at `stamp` nanoseconds: "memos.damaged-<stamp>.json".
std::string damaged_copy_name(const fs::path& file, unsigned long long stamp);

// The toast that tells the user a file was set aside, naming the copy.
std::string damaged_file_notice(const fs::path& file, std::string_view copy_name);

// What the guard remembers for the whole run; its own lock, taken after the
// state lock when both are held, never before it.
struct DataFileGuard {
    std::mutex mutex;
    // Files (links followed) known to hold their shape, or written by us.
    std::set<std::string> trusted;
    // Damaged files behind a link, already copied aside in this run.
    std::set<std::string> copied;
    // Notices not shown yet.
    std::vector<std::string> notices;
    bool page_listens = false;
};

// Reads a data-folder file that must have `shape`. A file that exists but
// cannot be read as that shape is set aside first (a regular file is moved, a
// link's target is copied and the link kept); the answer is then none, as for
// a missing file.
std::optional<json> read_data_file(App& app, const fs::path& path, FileShape shape);

// Writes `value` with write_json_atomic, after setting aside an existing file
// that cannot be read as `shape` (checked once per run and file). False, and
// nothing written, when such a file could not be set aside.
bool write_data_file(App& app, const fs::path& path, const json& value, FileShape shape);

// The main page now listens for "ui:toast": every pending notice goes to it at
// once (one toast, one line each) and later ones as they come.
void main_page_listens(App& app);

// A line for the user on the main page's toast: shown at once when the page
// listens, otherwise with the pending notices when it starts listening.
void add_page_notice(App& app, std::string text);

}  // namespace pelbo
