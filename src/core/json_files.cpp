#include "core/json_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include <glib.h>

#include "core/app.h"
#include "core/fault.h"

namespace pelbo {
namespace {

constexpr std::string_view kStoreNames[] = {"favorites", "trash", "calendar", "settings"};

void make_private_dirs(const fs::path& dir) {
    // Each missing level is created private to the user; existing ones keep their mode.
    g_mkdir_with_parents(dir.c_str(), 0700);
}

// One lock per target path: writes of one file land in the order they began.
// How many atomic writes run now, for the exit that waits for them.
struct RunningWrites {
    std::mutex mutex;
    std::condition_variable none_left;
    int count = 0;
};

RunningWrites& running_writes() {
    static RunningWrites* writes = new RunningWrites();  // used until the process ends
    return *writes;
}

class RunningWrite {
public:
    RunningWrite() {
        std::lock_guard<std::mutex> lock(running_writes().mutex);
        ++running_writes().count;
    }
    ~RunningWrite() {
        std::lock_guard<std::mutex> lock(running_writes().mutex);
        if (--running_writes().count == 0) running_writes().none_left.notify_all();
    }
    RunningWrite(const RunningWrite&) = delete;
    RunningWrite& operator=(const RunningWrite&) = delete;
};

std::mutex& target_lock(const fs::path& target) {
    static std::mutex table_mutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> table;
    std::lock_guard<std::mutex> guard(table_mutex);
    auto& slot = table[fs::absolute(target).lexically_normal().string()];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

bool write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void sync_to_disk(const fs::path& path) {
    int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

fs::path data_dir(const App& app) {
    if (app.user_data_base.empty() || app.identifier.empty()) {
        internal_fault("app_data_dir 없음");
    }
    fs::path dir = app.user_data_base / app.identifier;
    make_private_dirs(dir);
    return dir;
}

fs::path memos_path(const App& app) { return data_dir(app) / "memos.json"; }

fs::path backups_dir(const App& app) {
    fs::path dir = data_dir(app) / "backups";
    make_private_dirs(dir);
    return dir;
}

fs::path store_file_path(const App& app, std::string_view name) {
    return data_dir(app) / (std::string(name) + ".json");
}

bool is_store_name_allowed(std::string_view name) {
    for (auto allowed : kStoreNames) {
        if (name.size() == allowed.size() && name == allowed) return true;
    }
    return false;
}

std::optional<std::string> read_file_bytes(const fs::path& path) {
    // Non-blocking, so that a pipe in the file's place cannot stall the caller.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

std::optional<json> read_json(const fs::path& path) {
    auto text = read_file_bytes(path);
    if (!text) return std::nullopt;
    if (!g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) return std::nullopt;
    std::string_view body(*text);
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (body.substr(0, kBom.size()) == kBom) body.remove_prefix(kBom.size());
    // Only one mark is skipped; the parser would skip a second one itself.
    if (body.substr(0, kBom.size()) == kBom) return std::nullopt;
    return parse_json_text(body);
}

fs::path write_target(const fs::path& path) {
    fs::path current = path;
    // As many hops as the kernel follows before it gives up (ELOOP).
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(current, ec)) return current;
        fs::path next = fs::read_symlink(current, ec);
        if (ec) return current;
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

std::optional<StagingFile> create_staging_file(const fs::path& target) {
    fs::path folder = target.parent_path();
    std::string pattern = (folder / (target.filename().string() + ".XXXXXX.tmp")).string();
    int fd = g_mkstemp_full(pattern.data(), O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    return StagingFile{fs::path(pattern), fd};
}

std::unique_lock<std::mutex> hold_file_writes(const fs::path& path) {
    return std::unique_lock<std::mutex>(target_lock(write_target(path)));
}

bool wait_for_running_writes(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(running_writes().mutex);
    return running_writes().none_left.wait_for(lock, limit, [] { return running_writes().count == 0; });
}

namespace {

// The staging write and rename; the caller holds the target's write lock.
// The text goes out piece by piece, so a large file is never held whole.
bool write_value_atomic_held(const fs::path& target, const json& value) {
    auto staged = create_staging_file(target);
    if (!staged) return false;
    // A file the user shared (a link into another folder) keeps its permissions.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(staged->fd, old.st_mode & 0777);
    const bool written =
        write_json_file_text(value, [&](std::string_view piece) { return write_all(staged->fd, piece); });
    bool ok = written && ::fsync(staged->fd) == 0;
    ok = (::close(staged->fd) == 0) && ok;
    if (ok && ::rename(staged->path.c_str(), target.c_str()) == 0) {
        sync_to_disk(target.parent_path());
        return true;
    }
    // A full disk, a text that is not UTF-8 or a refused rename leaves no
    // half-written staging file behind.
    ::unlink(staged->path.c_str());
    return false;
}

}  // namespace

bool write_json_atomic(const fs::path& path, const json& value) {
    const RunningWrite running;
    const fs::path target = write_target(path);
    std::lock_guard<std::mutex> guard(target_lock(target));
    return write_value_atomic_held(target, value);
}

bool write_json_atomic_held(const fs::path& path, const json& value) {
    const RunningWrite running;
    return write_value_atomic_held(write_target(path), value);
}

std::string decimal_text(uint128 value) {
    if (value == 0) return "0";
    std::string digits;
    for (; value > 0; value /= 10) digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    return digits;
}

uint128 now_nanos() {
    using namespace std::chrono;
    auto since = system_clock::now().time_since_epoch();
    auto ns = duration_cast<nanoseconds>(since).count();
    if (ns < 0) return 0;
    return static_cast<uint128>(ns);
}

}  // namespace pelbo
