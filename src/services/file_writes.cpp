/*
 * Writes whole files so that a reader never sees them half done: the bytes go to a staging file
 * beside the target, which is renamed over the target, and copy_file builds on that same path.
 * write_file_replacing keeps the replaced file's permission bits when no mode is given. It retries
 * writes cut short by a signal and removes the staging file on every failure that happens after
 * the file was made.
 */
#include "services/file_writes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <glib.h>

#include "core/json_files.h"

namespace pelbo {

std::string write_file_replacing(const std::filesystem::path& path, std::string_view bytes, std::optional<mode_t> mode) {
    const fs::path target = write_target(path);
    if (!mode) {
        struct stat old {};
        // Only a regular file lends its bits; a missing target or a directory leaves mode empty,
        // so fchmod below is skipped.
        if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
    }
    auto staged = create_staging_file(target);
    if (!staged) return "cannot create a file beside " + target.string() + ": " + g_strerror(errno);
    bool ok = !mode || ::fchmod(staged->fd, *mode) == 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(staged->fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(staged->fd) == 0;
    // errno is taken before close, which can overwrite it, so the first failure is the one
    // reported.
    int error = ok ? 0 : errno;
    if (::close(staged->fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(staged->path.c_str(), target.c_str()) == 0) {
        sync_to_disk(target.parent_path());
        return {};
    }
    if (ok) error = errno;
    ::unlink(staged->path.c_str());
    return "cannot write " + target.string() + ": " + g_strerror(error);
}

bool entry_exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto bytes = read_file_bytes(from);
    return bytes && write_file_replacing(to, *bytes).empty();
}

}  // namespace pelbo
