// The data folder, the paths inside it, and safe JSON reads and writes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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

// The whole file, or none when it cannot be read.
std::optional<std::string> read_file_bytes(const fs::path& path);

// Parses a UTF-8 JSON file (one leading byte-order mark skipped); any failure
// gives no value.
std::optional<json> read_json(const fs::path& path);

// The pretty-printed bytes that write_json_atomic stores (two-space indent,
// keys in byte order, no final line break); none when the value cannot be
// serialised.
std::optional<std::string> json_file_text(const json& value);

// Writes through a staging file ("x.json.tmp"), flushed to disk, then renamed
// over the target and the folder synced. True only when every step succeeded;
// on failure the old target is untouched. Writes of one target never overlap.
bool write_json_atomic(const fs::path& path, const json& value);

// The staging path used for a target.
fs::path staging_path(const fs::path& target);

// Wall-clock nanoseconds since the Unix epoch (0 before the epoch).
__extension__ typedef unsigned __int128 uint128;
uint128 now_nanos();

// Replaces unpaired UTF-16 surrogate escapes ("\ud800") in JSON text by
// "\ufffd" and invalid UTF-8 by U+FFFD, so that page JSON always parses.
std::string repair_json_text(std::string_view text);

}  // namespace pelbo
