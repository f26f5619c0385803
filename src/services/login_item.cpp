/*
 * Keeps start at login as an XDG autostart desktop entry and holds no state of its own: every
 * answer checks the entry's file status again. The entry text is built by quoting the program path
 * under the Exec rules and then escaping it as a string value. It is written to a staging file and
 * renamed into place, and it is switched off by deleting it. The toggle command does its file work
 * on a detached thread: it reads the current state, flips it, reads the state again, refreshes the
 * tray and settings, and resolves the reply.
 */
#include "services/login_item.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "config/identity.h"
#include "core/app.h"
#include "core/debug_log.h"
#include "core/fault.h"
#include "core/json_files.h"
#include "core/registry.h"
#include "core/router.h"
#include "services/tray.h"

namespace pelbo {
namespace fs = std::filesystem;
namespace {

// Characters that make the Desktop Entry rules ask for a quoted argument.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// A string value of a desktop file: backslash and control characters escaped.
std::string escape_string_value(std::string_view text) {
    // Each character is handled once, so a backslash added here is never escaped a second time;
    // for example, a\b becomes a\\b and a line break becomes \n.
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::optional<std::string> own_program_path() {
    std::error_code ec;
    // The link names the running binary. When it cannot be read, the toggle writes nothing, and
    // turning on fails.
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    return path.string();
}

bool write_whole(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A signal that arrived before any byte was written: the same chunk is tried again.
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write also counts as failure, so the loop cannot spin forever.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

fs::path autostart_entry_path(std::string_view identifier) {
    return fs::path(g_get_user_config_dir()) / "autostart" / (std::string(identifier) + ".desktop");
}

std::string desktop_exec_argument(std::string_view argument) {
    std::string quoted;
    // An empty argument is quoted so that it stays one argument: "" gives a pair of quote marks.
    const bool needs_quotes = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
    if (needs_quotes) quoted += '"';
    for (char c : argument) {
        // Launchers expand % field codes whether or not the argument is quoted, so % is always
        // doubled: /a%b becomes /a%%b.
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        quoted += c;
    }
    if (needs_quotes) quoted += '"';
    // Traced: /x/a"b holds a reserved quote, so it becomes "/x/a\"b" in quotes, and then escaping
    // the backslash gives "/x/a\\"b" in the file.
    return escape_string_value(quoted);
}

std::string autostart_entry_text(std::string_view program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + std::string(kProductName) + "\n"
           "Comment=화면 가장자리의 메모\n"
           "Exec=" + desktop_exec_argument(program) + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::optional<bool> login_item_state(const fs::path& entry) {
    std::error_code ec;
    const fs::file_status status = fs::status(entry, ec);
    // A missing entry reads as off. Any other error means the state is unknown. Because status
    // follows links, a directory at that path also reads as off.
    if (ec && ec != std::errc::no_such_file_or_directory) return std::nullopt;
    return fs::is_regular_file(status);
}

bool make_login_item(const fs::path& entry, std::string_view program) {
    std::error_code ec;
    // An error here is ignored; creating the staging file then fails and false is returned.
    fs::create_directories(entry.parent_path(), ec);
    auto staged = create_staging_file(entry);
    if (!staged) return false;
    // The data is synced before the rename, so the name never points at an unwritten file.
    bool ok = write_whole(staged->fd, autostart_entry_text(program)) && ::fsync(staged->fd) == 0;
    // chmod and close run even after a failed write, so the descriptor is always closed; ok
    // records the first failure.
    ok = ::fchmod(staged->fd, 0644) == 0 && ok;
    ok = ::close(staged->fd) == 0 && ok;
    // The rename replaces any older entry in one step, and syncing the folder makes the new name
    // durable.
    if (ok && ::rename(staged->path.c_str(), entry.c_str()) == 0) {
        sync_to_disk(entry.parent_path());
        return true;
    }
    ::unlink(staged->path.c_str());
    return false;
}

bool remove_login_item(const fs::path& entry) {
    std::error_code ec;
    fs::remove(entry, ec);
    // Removing a missing file reports no error, so an entry that is already gone counts as
    // removed.
    return !ec;
}

bool autostart_enabled(App& app) {
    return login_item_state(autostart_entry_path(app.identifier)).value_or(false);
}

void register_login_item_commands() {
    register_command("settings_toggle_autostart", [](App& app, CommandCall& call, const Args&) {
        // The reply pointer is copied into the thread so that it outlives this command call.
        std::shared_ptr<Reply> reply = call.reply;
        // Files are touched off the main thread.
        start_detached_thread("login item", [&app, reply] {
            const fs::path entry = autostart_entry_path(app.identifier);
            const bool was = login_item_state(entry).value_or(false);
            bool done = false;
            if (was) {
                done = remove_login_item(entry);
            } else if (auto program = own_program_path()) {
                done = make_login_item(entry, *program);
            }
            if (!done) debug_log(app, std::string("자동 실행 ") + (was ? "끄기" : "켜기") + " 실패: " + entry.string());
            // When the new state cannot be read, the reply assumes the toggle took effect and
            // answers the opposite of the old state.
            const bool now = login_item_state(entry).value_or(!was);
            refresh_tray_menu(app);
            notify_settings_changed(app);
            reply->resolve(now);
        });
    });
}

}  // namespace pelbo
