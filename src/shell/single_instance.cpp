/*
 * Decides whether this process is the first for a data folder, using a non-blocking file lock
 * together with a GApplication name. A later start activates the first one over the session bus.
 * Without a bus, the lock alone decides.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gio/gio.h>

namespace pelbo {
namespace {

constexpr const char* kLockFile = "instance.lock";

// Held for the whole run; closed (and so released) only when the process ends.
enum class Lock { Held, Busy, Unavailable };

Lock lock_folder(const std::filesystem::path& folder) {
    // O_CLOEXEC keeps child processes from inheriting the descriptor, and with it the lock.
    int fd = ::open((folder / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Lock::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::Held;  // the descriptor stays open
    const int error = errno;
    ::close(fd);
    // EWOULDBLOCK means another process holds the lock; any other failure is Unavailable.
    return error == EWOULDBLOCK ? Lock::Busy : Lock::Unavailable;
}

void on_activate(GApplication*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }

}  // namespace

std::string instance_bus_name(const std::string& identifier, const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path real = std::filesystem::weakly_canonical(folder, ec);
    // Canonicalising makes two spellings of one folder hash alike. If it fails, the path is hashed
    // as given.
    const std::string key = (ec ? folder : real).string();
    gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_SHA256, key.c_str(), static_cast<gssize>(key.size()));
    // Only the first 16 hex digits are kept. If the identifier makes an invalid id, a fixed prefix
    // takes those same 16 digits from the end of the name.
    std::string name = identifier + ".f" + std::string(sum, 16);
    g_free(sum);
    if (!g_application_id_is_valid(name.c_str())) name = "com.pelbo.memo.f" + name.substr(name.size() - 16);
    return name;
}

InstanceRole claim_data_folder(const std::filesystem::path& folder, const std::string& identifier,
                               std::function<void()> show_request) {
    const Lock lock = lock_folder(folder);

    // The application object lives for the whole run in the first program.
    GApplication* app = g_application_new(instance_bus_name(identifier, folder).c_str(), G_APPLICATION_DEFAULT_FLAGS);
    // The handler lives on the heap and is deleted by the destroy notify when the signal is
    // disconnected.
    auto* handler = new std::function<void()>(std::move(show_request));
    g_signal_connect_data(app, "activate", G_CALLBACK(on_activate), handler,
                          [](gpointer p, GClosure*) { delete static_cast<std::function<void()>*>(p); },
                          GConnectFlags(0));
    GError* error = nullptr;
    const bool registered = g_application_register(app, nullptr, &error);
    if (!registered) {
        // No session bus: the lock alone keeps a second program off the folder.
        g_printerr("pelbo: %s\n", error ? error->message : "no session bus");
        g_clear_error(&error);
    }
    // Registration marks the application remote when another process already owns the name.
    const bool other_owns_name = registered && g_application_get_is_remote(app);

    // An Unavailable lock with no remote owner still counts as First.
    if (lock == Lock::Busy || other_owns_name) {
        if (other_owns_name) {
            g_application_activate(app);
            // Flushing sends the activation before this process goes on to end.
            if (GDBusConnection* bus = g_application_get_dbus_connection(app))
                g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        } else {
            g_printerr("pelbo: another program uses %s\n", folder.c_str());
        }
        g_object_unref(app);
        return InstanceRole::Later;
    }
    return InstanceRole::First;
}

}  // namespace pelbo
