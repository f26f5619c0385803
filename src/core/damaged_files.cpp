#include "core/damaged_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <gio/gio.h>

#include "core/app.h"
#include "core/debug_log.h"
#include "core/json_files.h"
#include "core/shell.h"

namespace pelbo {
namespace {

enum class Found { Fine, Missing, Damaged };

struct Inspection {
    Found found = Found::Missing;
    std::optional<json> value;
};

Inspection inspect(const fs::path& path, FileShape shape) {
    struct stat st {};
    // Nothing there (a link leading nowhere included), or no file but a
    // folder or a pipe: nothing to keep, and a write fails by itself.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {Found::Missing, std::nullopt};
    auto value = read_json(path);
    if (value && fits_shape(*value, shape)) return {Found::Fine, std::move(value)};
    return {Found::Damaged, std::nullopt};
}

// Copies what `from` holds (a link followed) to `to`, which must not exist yet.
bool copy_exclusively(const fs::path& from, const fs::path& to, std::string& error) {
    GFile* source = g_file_new_for_path(from.c_str());
    GFile* target = g_file_new_for_path(to.c_str());
    GError* failure = nullptr;
    bool ok = g_file_copy(source, target, G_FILE_COPY_NONE, nullptr, nullptr, nullptr, &failure);
    if (!ok) {
        error = failure ? failure->message : "copy failed";
        if (failure && g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_EXISTS)) error.clear();
        g_clear_error(&failure);
    }
    g_object_unref(source);
    g_object_unref(target);
    if (ok) sync_to_disk(to);
    return ok;
}

// Moves a regular file aside, or copies what a link leads to (the link stays
// and is written through later). Answers the copy, or none with `error` set.
std::optional<fs::path> set_aside(const fs::path& path, std::string& error) {
    struct stat link_stat {};
    if (::lstat(path.c_str(), &link_stat) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    const fs::path folder = path.parent_path();
    // A clash with an existing name only happens within one nanosecond; try again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const fs::path copy = folder / damaged_copy_name(path, static_cast<unsigned long long>(now_nanos()));
        error.clear();
        if (S_ISREG(link_stat.st_mode)) {
            if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, copy.c_str(), RENAME_NOREPLACE) == 0) {
                sync_to_disk(folder);
                return copy;
            }
            if (errno == EEXIST) continue;
            if (errno != EINVAL && errno != ENOSYS) {
                error = std::strerror(errno);
                return std::nullopt;
            }
            // The file system cannot rename without replacing: copy, then remove.
            if (copy_exclusively(path, copy, error)) {
                ::unlink(path.c_str());
                sync_to_disk(folder);
                return copy;
            }
        } else if (copy_exclusively(path, copy, error)) {
            sync_to_disk(folder);
            return copy;
        }
        if (!error.empty()) return std::nullopt;
    }
    error = "no free name for the copy";
    return std::nullopt;
}

// With the guard's lock held: sets the damaged file aside unless this run did
// already. True when nothing of it can be lost by a write any more.
bool keep_damaged(App& app, const fs::path& path, const std::string& key) {
    DataFileGuard& guard = app.data_files;
    if (guard.copied.count(key)) return true;
    const std::string name = path.filename().string();
    std::string error;
    auto copy = set_aside(path, error);
    if (!copy) {
        debug_log(app, "손상된 파일을 옮기지 못함: " + name + " (" + error + ")");
        return false;
    }
    debug_log(app, "손상된 파일 보관: " + name + " -> " + copy->filename().string());
    guard.notices.push_back(damaged_file_notice(path, copy->filename().string()));
    if (fs::is_symlink(path)) guard.copied.insert(key);
    return true;
}

void deliver_notices(App& app) {
    DataFileGuard& guard = app.data_files;
    std::vector<std::string> pending;
    {
        std::lock_guard<std::mutex> lock(guard.mutex);
        if (!guard.page_listens || guard.notices.empty() || app.shell == nullptr) return;
        pending.swap(guard.notices);
    }
    std::string text;
    for (const auto& line : pending) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    app.shell->send_event("ui:toast", text);
}

}  // namespace

FileShape store_shape(std::string_view name) {
    return name == "settings" ? FileShape::Object : FileShape::Document;
}

bool fits_shape(const json& value, FileShape shape) {
    switch (shape) {
        case FileShape::MemoArray:
            return value.is_array();
        case FileShape::Object:
            return value.is_object();
        case FileShape::Document:
            return true;
    }
    return false;
}

std::string damaged_copy_name(const fs::path& file, unsigned long long stamp) {
    return file.stem().string() + ".damaged-" + std::to_string(stamp) + file.extension().string();
}

std::string damaged_file_notice(const fs::path& file, std::string_view copy_name) {
    const std::string name = file.filename().string();
    std::string what = name;
    if (name == "memos.json") what = "메모";
    else if (name == "settings.json") what = "설정";
    else if (name == "trash.json") what = "휴지통";
    else if (name == "favorites.json") what = "자주 쓰는 색";
    else if (name == "calendar.json") what = "달력";
    // Every copy ends in ".json", read "제이슨": the particle is 으로.
    return what + " 파일을 읽을 수 없어 " + std::string(copy_name) + "으로 따로 보관했습니다";
}

std::optional<json> read_data_file(App& app, const fs::path& path, FileShape shape) {
    DataFileGuard& guard = app.data_files;
    std::optional<json> answer;
    {
        std::lock_guard<std::mutex> lock(guard.mutex);
        const std::string key = write_target(path).string();
        Inspection look = inspect(path, shape);
        if (look.found == Found::Damaged) {
            if (keep_damaged(app, path, key)) guard.trusted.insert(key);
        } else {
            guard.trusted.insert(key);
            answer = std::move(look.value);
        }
    }
    deliver_notices(app);
    return answer;
}

bool write_data_file(App& app, const fs::path& path, const json& value, FileShape shape) {
    DataFileGuard& guard = app.data_files;
    const std::string key = write_target(path).string();
    bool may_write = true;
    {
        std::lock_guard<std::mutex> lock(guard.mutex);
        if (!guard.trusted.count(key)) {
            if (inspect(path, shape).found == Found::Damaged) may_write = keep_damaged(app, path, key);
            if (may_write) guard.trusted.insert(key);
        }
    }
    deliver_notices(app);
    if (!may_write) return false;
    const bool ok = write_json_atomic(path, value);
    if (ok) {
        std::lock_guard<std::mutex> lock(guard.mutex);
        guard.copied.erase(key);  // the file holds what we wrote now
    }
    return ok;
}

void main_page_listens(App& app) {
    {
        std::lock_guard<std::mutex> lock(app.data_files.mutex);
        app.data_files.page_listens = true;
    }
    deliver_notices(app);
}

void add_page_notice(App& app, std::string text) {
    {
        std::lock_guard<std::mutex> lock(app.data_files.mutex);
        app.data_files.notices.push_back(std::move(text));
    }
    deliver_notices(app);
}

}  // namespace pelbo
