// The two update commands run on threads of their own and answer when done.
// A successful install answers nothing: the program ends, after the main page
// saved, and the installed executable starts once this process is gone.
#include "services/update_commands.h"

#include <signal.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

#include <glib.h>

#include "core/app.h"
#include "core/debug_log.h"
#include "core/fault.h"
#include "core/router.h"
#include "services/quit.h"

namespace pelbo {
namespace {

constexpr const char* kStoreMessage = "스토어판은 스토어에서 업데이트해 주세요.";
constexpr const char* kUnusableMessage = "업데이트를 확인할 수 없습니다.";
constexpr const char* kCheckFailedMessage = "확인하지 못했습니다. 인터넷 연결을 확인해 주세요.";
constexpr const char* kCurrentMessage = "이미 최신 버전입니다.";
constexpr const char* kInstallFailedMessage = "설치하지 못했습니다. 잠시 뒤 다시 시도해 주세요.";

struct UpdateConfig {
    std::mutex mutex;
    UpdaterSettings settings;
};

UpdateConfig& update_config() {
    static UpdateConfig config;
    return config;
}

UpdaterSettings current_settings() {
    std::lock_guard<std::mutex> lock(update_config().mutex);
    return update_config().settings;
}

// One install at a time; once one succeeded the program is on its way out.
std::mutex install_mutex;
bool restart_pending = false;

json failure(const char* message) { return json{{"message", message}, {"ok", false}}; }

// Starts `executable` anew once this process has ended. The child only waits
// and execs, so it calls nothing but async-signal-safe functions.
bool restart_after_exit(const std::filesystem::path& executable) {
    std::string path = executable.string();
    char* const argv[] = {path.data(), nullptr};
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigset_t no_signals;
    sigemptyset(&no_signals);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // Nothing of the old process stays held: its lock on the data folder
        // goes with it, and the new program starts with plain signal handling.
        close_range(3, ~0U, 0);
        for (int s = 1; s < NSIG; ++s) sigaction(s, &default_action, nullptr);
        sigprocmask(SIG_SETMASK, &no_signals, nullptr);
        const struct timespec pause = {0, 50 * 1000 * 1000};
        while (getppid() == parent) nanosleep(&pause, nullptr);
        execv(argv[0], argv);
        _exit(127);
    }
    return true;
}

json check_update_task() {
    if (!self_update_allowed()) return nullptr;
    auto updater = Updater::build(current_settings());
    if (!updater) return nullptr;
    Updater::Check check = updater->check();
    if (check.outcome != Updater::Check::Outcome::Update) return nullptr;
    return json{{"notes", check.release.notes}, {"version", check.release.version}};
}

// Answers the reply, or none when the program restarts.
std::optional<json> install_update_task(App& app) {
    if (is_store_build()) return failure(kStoreMessage);
    auto executable = own_executable_path();
    if (!executable || !self_update_allowed()) return failure(kUnusableMessage);
    auto updater = Updater::build(current_settings());
    if (!updater) return failure(kUnusableMessage);

    std::lock_guard<std::mutex> one_at_a_time(install_mutex);
    if (restart_pending) return std::nullopt;
    Updater::Check check = updater->check();
    if (check.outcome == Updater::Check::Outcome::Failed) {
        debug_log(app, "업데이트 확인 실패: " + check.error);
        return failure(kCheckFailedMessage);
    }
    if (check.outcome == Updater::Check::Outcome::Current) return failure(kCurrentMessage);
    std::string error = updater->download_and_install(check.release, *executable);
    if (error.empty() && !restart_after_exit(*executable)) error = "cannot start the installed program";
    if (!error.empty()) {
        debug_log(app, "업데이트 설치 실패: " + error);
        return failure(kInstallFailedMessage);
    }
    restart_pending = true;
    quit_with_flush(app);
    return std::nullopt;
}

}  // namespace

void configure_updates(const UpdaterSettings& settings) {
    std::lock_guard<std::mutex> lock(update_config().mutex);
    update_config().settings = settings;
}

std::optional<std::filesystem::path> own_executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    return path;
}

bool is_store_build_path(const std::string& executable_path) {
    gchar* valid = g_utf8_make_valid(executable_path.data(), static_cast<gssize>(executable_path.size()));
    gchar* lower = g_utf8_strdown(valid, -1);
    const bool store = std::string_view(lower).find("windowsapps") != std::string_view::npos;
    g_free(lower);
    g_free(valid);
    return store;
}

bool is_store_build() {
    auto path = own_executable_path();
    return path && is_store_build_path(path->string());
}

bool self_update_allowed() {
    auto path = own_executable_path();
    if (!path || is_store_build_path(path->string())) return false;
    // Replacing means a new file in the executable's folder and a rename there.
    return ::access(path->parent_path().c_str(), W_OK | X_OK) == 0;
}

void register_update_commands() {
    register_command("check_update", [](App&, CommandCall& call, const Args&) {
        start_detached_thread("check_update_task", [reply = call.reply] { reply->resolve(check_update_task()); });
    });
    register_command("install_update", [](App& app, CommandCall& call, const Args&) {
        start_detached_thread("install_update_task", [&app, reply = call.reply] {
            if (auto answer = install_update_task(app)) reply->resolve(std::move(*answer));
        });
    });
}

}  // namespace pelbo
