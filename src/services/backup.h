// The settings window's memo-file jobs: a byte copy of the memo file, an HTML
// export of every memo, a restore from a backup (keeping a safety copy), and
// opening the backups folder. The three file jobs run on threads of their own
// and wait there for their dialogs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_files.h"

namespace pelbo {

struct App;
using json = nlohmann::json;

// The UTC calendar date of a time since the epoch, "YYYY-MM-DD" (the year
// with at least four digits).
std::string ymd_from_nanos(uint128 nanos);
std::string today_ymd();

// A copy of `text` with every `character` replaced by `replacement`.
std::string replace_byte(std::string_view text, char character, std::string_view replacement);
// "&", "<", ">" and the double quote as entities; the apostrophe stays.
std::string html_escape(std::string_view text);

// A memo body with its pictures inlined as data addresses. Only addresses
// that name a regular file inside `images_dir` (once made canonical) are
// inlined; every other address stays as it was.
std::string inline_pictures(std::string_view body, const std::filesystem::path& images_dir);

// The whole export document for the memo file's value (anything that is not
// an array counts as no memos).
std::string export_document(const json& memos, const std::string& date, const std::filesystem::path& images_dir);

// Whether a chosen target is one of the data folder's own working files: the
// folder itself or anything in it outside its backups folder (the memo file
// included, through links too).
bool is_working_file_target(const std::filesystem::path& target, const std::filesystem::path& data_folder);

// The jobs, each run on the calling thread (a worker: it waits for dialogs).
void backup_memos_to_file(App& app);
void export_memos_html(App& app);
void restore_from_backup(App& app);

// settings_backup_save, settings_backup_export, settings_backup_restore and
// open_backup_folder. Calling it again changes nothing.
void register_backup_commands();

}  // namespace pelbo
