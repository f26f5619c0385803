// Whole-file writes that a reader never sees half done.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelbo {

// Writes `bytes` to a staging file in the target's folder, flushes it to
// disk and renames it over the target (a link is followed to its file), then
// flushes the folder. The file gets `mode`, or else the replaced file's
// permission bits, or else 0600. Empty on success, else the reason; on
// failure the target is untouched and the staging file is gone.
std::string write_file_replacing(const std::filesystem::path& path, std::string_view bytes,
                                 std::optional<mode_t> mode = std::nullopt);

// Whether a directory entry of that name exists (a dangling link counts).
bool entry_exists(const std::filesystem::path& path);

// A byte-for-byte copy of one file through write_file_replacing.
bool copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace pelbo
