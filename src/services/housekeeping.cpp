#include "services/housekeeping.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <glib.h>

#include "core/app.h"
#include "core/fault.h"
#include "core/json_files.h"
#include "services/backup.h"
#include "services/file_writes.h"

namespace pelbo {
namespace {

namespace fs = std::filesystem;

// A picture this close to the pass's start, or newer, may belong to a memo
// whose save has not landed yet (file times can lag the clock a little).
constexpr int64_t kFreshPictureMarginNanos = 2'000'000'000;

// Files of an older data layout, only ever read here.
constexpr const char* kOlderLayoutFiles[] = {"memos.from-store.json", "memos.before-store.json",
                                             "trash.before-store.json"};

std::string entry_name(const fs::directory_entry& entry) {
    const std::string raw = entry.path().filename().string();
    gchar* valid = g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

bool valid_utf8(const std::string& bytes) {
    return g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
}

// The reference text gathered so far; `trustworthy` is false once a file
// that must be read could not be, so that nothing is deleted this pass.
struct References {
    std::string text;
    bool trustworthy = true;
};

// The memo file and the trash: missing is fine (nothing mentioned there),
// but one that exists and cannot be read or parsed might mention anything.
void add_required(References& refs, const fs::path& file) {
    if (!entry_exists(file)) return;
    auto bytes = read_file_bytes(file);
    if (!bytes || !valid_utf8(*bytes) || !parse_json_text(*bytes)) {
        refs.trustworthy = false;
        return;
    }
    refs.text += *bytes;
}

void add_if_readable(References& refs, const fs::path& file) {
    auto bytes = read_file_bytes(file);
    if (bytes && valid_utf8(*bytes)) refs.text += *bytes;
}

bool begins_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

References gather_references(App& app) {
    References refs;
    const fs::path data = data_dir(app);
    add_required(refs, memos_path(app));
    add_required(refs, store_file_path(app, "trash"));
    for (const char* name : kOlderLayoutFiles) add_if_readable(refs, data / name);
    std::error_code ec;
    // Copies of a damaged memo file or trash set aside in the data folder
    // still hold what the user may want back.
    for (fs::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = entry_name(*it);
        if ((begins_with(name, "memos.damaged-") || begins_with(name, "trash.damaged-")) && ends_with(name, ".json"))
            add_if_readable(refs, it->path());
    }
    const fs::path backups = backups_dir(app);
    for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) add_if_readable(refs, it->path());
    return refs;
}

void make_daily_copy(App& app) {
    const fs::path memo_file = memos_path(app);
    if (!entry_exists(memo_file)) return;
    const fs::path backups = backups_dir(app);
    const fs::path today = backups / ("memos-" + today_ymd() + ".json");
    if (!entry_exists(today)) pelbo::copy_file(memo_file, today);
    std::error_code ec;

    std::vector<std::string> names;
    fs::directory_iterator it(backups, ec);
    if (ec) return;
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) names.push_back(entry_name(*it));
    for (const std::string& name : daily_copies_to_prune(std::move(names))) {
        std::error_code ignored;
        fs::remove(backups_dir(app) / name, ignored);
    }
}

int64_t modified_nanos(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return INT64_MAX;
    return int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
}

void remove_unreferenced_pictures(App& app) {
    const fs::path images = data_dir(app) / "images";
    std::error_code ec;
    if (!fs::is_directory(images, ec)) return;
    const int64_t pass_start = static_cast<int64_t>(now_nanos());
    const References refs = gather_references(app);
    if (!refs.trustworthy) return;
    fs::directory_iterator it(images, ec);
    if (ec) return;
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (refs.text.find(entry_name(*it)) != std::string::npos) continue;
        // Saved while this pass ran: its memo may not be written yet.
        if (modified_nanos(it->path()) > pass_start - kFreshPictureMarginNanos) continue;
        // Folders are left alone; a file or a link goes.
        ::unlink(it->path().c_str());
    }
}

}  // namespace

bool is_daily_backup_name(std::string_view name) {
    return name.size() == 21 && begins_with(name, "memos-") && ends_with(name, ".json");
}

std::vector<std::string> daily_copies_to_prune(std::vector<std::string> names) {
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !is_daily_backup_name(n); }),
                names.end());
    std::sort(names.begin(), names.end());
    if (names.size() <= kDailyCopiesKept) return {};
    names.resize(names.size() - kDailyCopiesKept);
    return names;
}

void startup_maintenance(App& app) {
    make_daily_copy(app);
    remove_unreferenced_pictures(app);
}

void start_startup_maintenance(App& app) {
    start_detached_thread("startup_maintenance", [&app] { startup_maintenance(app); });
}

}  // namespace pelbo
