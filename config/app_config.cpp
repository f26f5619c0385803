/*
 * Builds the program's fixed configuration around an embedded-file table: identity and parsed
 * version, the main window record, the base content-security policy, asset scope, permissions,
 * updater settings and, when present, the decompressed logo. build_app_config_on_worker runs
 * app_context on a pthread with an 8 MiB stack and joins it. The table goes in and the result
 * comes back through one WorkerJob on the caller's stack. A version that does not parse, or a
 * thread that cannot start or join, ends the process through internal_fault.
 */
#include "config/app_config.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fault.h"
#include "core/window_kinds.h"
#include "pages/embedded_table.h"

namespace pelbo {

namespace {

// 360 x 460 logical pixels, the same size the bare benchmark window uses by default.
WindowConfig main_window_config() {
    WindowConfig w;
    w.label = std::string(window_label(WindowKind::Main));
    w.page = "index.html";
    w.title = std::string(kProductName);
    w.width = 360;
    w.height = 460;
    return w;  // every flag keeps the value given in the record
}

// Lives on the caller's stack; that is sound only because the caller joins the thread before it
// reads result or returns.
struct WorkerJob {
    EmbeddedTable table;
    AppConfig result;
};

// The worker's body: builds from the table it was handed and gives the value
// back through the join.
void* build_app_context_thread(void* closure) {
    auto* job = static_cast<WorkerJob*>(closure);
    job->result = app_context(job->table);
    // Returning the job pointer lets the joiner confirm that this body ran to its end.
    return job;
}

}  // namespace

const std::string& base_content_security_policy() {
    static const std::string policy = [] {
        const std::string asset_sources = "asset: asset://localhost";
        std::array<std::string, 8> directives = {
            "default-src 'self'",
            "img-src 'self' data: " + asset_sources,
            "style-src 'self' 'unsafe-inline'",
            "script-src 'self'",
            "connect-src 'self' data: " + asset_sources,
            "base-uri 'self'",
            "object-src 'none'",
            "frame-ancestors 'none'",
        };
        std::string joined;
        for (const std::string& d : directives) {
            // The separator goes only between entries, so the policy has no leading or trailing ";
            // ".
            if (!joined.empty()) joined += "; ";
            joined += d;
        }
        return joined;
    }();
    return policy;
}

AppConfig app_context(const EmbeddedTable& table) {
    AppConfig config;
    config.product_name = std::string(kProductName);
    config.version = std::string(kAppVersion);
    std::optional<SemVer> version = parse_semver(kAppVersion);
    // The version comes from the build, so a malformed value stops the program at start rather
    // than later in the updater.
    if (!version) internal_fault("invalid application version: " + config.version);
    config.parsed_version = std::move(*version);
    config.identifier = std::string(kAppIdentifier);
    config.description = std::string(kAppDescription);

    config.main_window = main_window_config();
    config.csp = base_content_security_policy();
    config.asset_protocol = true;
    config.asset_scope = {std::string(kAssetScopePattern)};
    config.permissions = build_permission_set();

    config.updater.endpoints = {std::string(kUpdateEndpoint)};
    config.updater.pubkey = std::string(kUpdatePublicKey);

    // Only the pointer and count are stored, so the table's file array must outlive the
    // configuration.
    config.embedded_files = table.files;
    config.embedded_file_count = table.count;
    // A missing logo, or one that fails to decompress, leaves icon_source_png empty.
    if (const EmbeddedFile* logo = table.find(kWindowIconSourceKey))
        if (std::optional<std::string> png = decompress_embedded_file(*logo)) config.icon_source_png = std::move(*png);
    return config;
}

AppConfig app_context() { return app_context(compiled_embedded_table()); }

AppConfig build_app_config_on_worker() {
    constexpr std::size_t kStackBytes = 8 * 1024 * 1024;
    WorkerJob job{compiled_embedded_table(), {}};
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc == 0) {
        rc = pthread_attr_setstacksize(&attr, kStackBytes);
        pthread_t thread;
        // Any nonzero rc from init, stack size or create falls through to the fault below with
        // that error's text.
        if (rc == 0) rc = pthread_create(&thread, &attr, build_app_context_thread, &job);
        // The attributes are destroyed whether or not the thread started.
        pthread_attr_destroy(&attr);
        if (rc == 0) {
            void* out = nullptr;
            rc = pthread_join(thread, &out);
            if (rc != 0 || out != &job) internal_fault("configuration thread failed");
            return std::move(job.result);
        }
    }
    internal_fault(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
}

}  // namespace pelbo
