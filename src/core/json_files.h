// The data folder, the paths inside it, and safe JSON reads and writes.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_text.h"

namespace pelbo {

struct App;
using json = nlohmann::json;
namespace fs = std::filesystem;

// The per-user data folder, created (mode 0700) with its parents on every call.
// Ends the process with "app_data_dir 없음" when it cannot be resolved.
fs::path data_dir(const App& app);
fs::path memos_path(const App& app);
fs::path backups_dir(const App& app);
fs::path store_file_path(const App& app, std::string_view name);

// True only for "favorites", "trash", "calendar" and "settings", byte for byte.
bool is_store_name_allowed(std::string_view name);

// The whole of a regular file (a link is followed), or none when it cannot be
// read. Folders, pipes and devices give none without blocking.
std::optional<std::string> read_file_bytes(const fs::path& path);

// Parses a UTF-8 JSON file (one leading byte-order mark skipped); any failure,
// nesting deeper than kMaxJsonDepth included, gives no value.
std::optional<json> read_json(const fs::path& path);

// Writes through a staging file of its own beside the target, flushed to
// disk, then renamed over the target and the folder synced. A symbolic link
// stays a link: the file it leads to is replaced. True only when every step
// succeeded; on failure the old target is untouched and the staging file is
// gone. Writes of one target never overlap.
bool write_json_atomic(const fs::path& path, const json& value);

// Holds the write lock of `path` (links followed): writes of it wait until
// the lock is released. For a read, change and write that nothing may come
// between; the writer then uses write_json_atomic_held.
std::unique_lock<std::mutex> hold_file_writes(const fs::path& path);

// write_json_atomic for a caller that holds hold_file_writes(path).
bool write_json_atomic_held(const fs::path& path, const json& value);

// Waits until no write_json_atomic call is running, at most `limit`, so that
// ending the process never cuts a save in half; true when none runs.
bool wait_for_running_writes(std::chrono::milliseconds limit);

// Flushes a file, or a folder's entries, to disk (an empty path is the
// current folder); failures are ignored.
void sync_to_disk(const fs::path& path);

// The file that a write of `path` replaces: symbolic links are followed to the
// last one's target, which need not exist yet; any other path is itself.
fs::path write_target(const fs::path& path);

// A new, empty staging file beside `target`, named after it with a unique
// part and ".tmp" ("memos.json.Ab12Cd.tmp"), open for writing with mode 0600.
struct StagingFile {
    fs::path path;
    int fd = -1;
};
std::optional<StagingFile> create_staging_file(const fs::path& target);

// Wall-clock nanoseconds since the Unix epoch (0 before the epoch).
__extension__ typedef unsigned __int128 uint128;
uint128 now_nanos();

// The decimal digits of a 128-bit count, as file names carry it.
std::string decimal_text(uint128 value);

}  // namespace pelbo
