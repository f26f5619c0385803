// The program as the update tests build it: the version is fixed at build
// time, and the updater's endpoint, key and trusted roots come from
// "update-settings.json" beside the executable ({"endpoint", "pubkey",
// "roots"}), so a test can point it at its own server, key and authority.
#include <filesystem>
#include <functional>

#include "config/app_config.h"
#include "core/json_files.h"

namespace pelbo {
[[noreturn]] void run_app(int argc, char** argv, const std::function<void(AppConfig&)>& adjust_config);
}

namespace {

void use_test_settings(pelbo::AppConfig& config) {
    config.version = PELBO_RELEASE_VERSION;
    config.parsed_version = *pelbo::parse_semver(PELBO_RELEASE_VERSION);
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    auto settings = pelbo::read_json(exe.parent_path() / "update-settings.json");
    if (!settings || !settings->is_object()) return;
    config.updater.endpoints = {settings->value("endpoint", "")};
    config.updater.pubkey = settings->value("pubkey", "");
    config.updater.trusted_roots = settings->value("roots", "");
}

}  // namespace

int main(int argc, char** argv) { pelbo::run_app(argc, argv, use_test_settings); }
