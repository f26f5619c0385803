// save_memos for 10, 1,000 and 10,000 memos of about 2 KB each, through the
// router as a page's request arrives (the request text parsed, the command
// dispatched, "memos.json" written through its staging file), against a plain
// write plus fsync of the same bytes. Beside it save_memo_changes as after a
// keystroke: one memo sent whole, the others named by key and version. Prints
// a table of medians and ratios and, for bench/run, one line per sample:
//   BENCH save_memos_<count> value=<ms> ref=<ms> unit=ms
//   BENCH save_memo_changes_<count> value=<ms> ref=<ms> unit=ms
// Samples: $PELBO_BENCH_REPEAT (default 5), each the median of several saves.
//
//   pelbo_bench_save [folder]     (default: a fresh folder under /tmp)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/command.h"
#include "core/json_files.h"
#include "core/memo_copy.h"
#include "core/router.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

struct NullReply : pelbo::Reply {
    json value;
    void resolve(json v) override { value = std::move(v); }
    void reject(std::string) override { value = false; }
};

// A memo body of about 2 KB: Korean and ASCII lines, as the editor writes them.
json make_memos(size_t count) {
    const std::string line = "<div>오늘 할 일: 장보기, 은행 들르기, 보고서 마무리 — call Kim at 3pm</div>";
    std::string html;
    while (html.size() < 2000) html += line;
    json memos = json::array();
    for (size_t i = 0; i < count; ++i) {
        memos.push_back({{"id", "m" + std::to_string(1700000000000 + i)},
                         {"title", "메모 " + std::to_string(i)},
                         {"html", html},
                         {"color", "#fae5a0"},
                         {"createdAt", 1700000000000 + static_cast<int64_t>(i)},
                         {"bookmarked", i % 7 == 0}});
    }
    return memos;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

json parse_request(const std::string& text) {
    auto parsed = pelbo::parse_json_text(text);
    if (!parsed) {
        std::fputs("request text did not parse\n", stderr);
        std::exit(1);
    }
    return std::move(*parsed);
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The baseline: the same bytes written to one file and flushed to disk.
double plain_write_fsync(const std::string& path, const std::string& bytes) {
    const auto start = Clock::now();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror("open");
        std::exit(1);
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            std::perror("write");
            std::exit(1);
        }
        done += static_cast<size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    return ms_since(start);
}

// One request as the main thread handles it: the page's JSON text parsed
// as the command channel parses it, then dispatched to save_memos.
double save_through_router(pelbo::App& app, const char* command, const std::string& request_text) {
    const auto start = Clock::now();
    pelbo::CommandCall call;
    call.name = command;
    call.args = parse_request(request_text);
    call.caller = "main";
    auto reply = std::make_shared<NullReply>();
    call.reply = reply;
    if (!pelbo::dispatch_command(app, call) || reply->value != json(true)) {
        std::fprintf(stderr, "%s failed\n", command);
        std::exit(1);
    }
    return ms_since(start);
}

// The request of a save of changes: memo 0 whole at `version`, with its body
// changed, and every other memo as its key and version 0.
std::string changes_request(const json& memos, uint64_t version) {
    json entries = json::array();
    for (size_t i = 0; i < memos.size(); ++i) {
        if (i == 0) {
            json changed = memos[0];
            changed["html"] = changed["html"].get<std::string>() + std::to_string(version);
            entries.push_back({0, version, changed});
        } else {
            entries.push_back({i, 0});
        }
    }
    return json{{"copy", "bench"}, {"memos", entries}}.dump();
}

}  // namespace

int main(int argc, char** argv) {
    std::string base;
    if (argc > 1) {
        base = argv[1];
    } else {
        char pattern[] = "/tmp/pelbo-bench-XXXXXX";
        if (!::mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return 1;
        }
        base = pattern;
    }
    pelbo::App app;
    app.user_data_base = base;
    pelbo::register_core_commands();
    const std::string plain_path = (pelbo::data_dir(app) / "plain.json").string();

    int samples = 5;
    if (const char* repeat = std::getenv("PELBO_BENCH_REPEAT")) samples = std::max(1, std::atoi(repeat));

    std::printf("folder: %s\n", pelbo::data_dir(app).c_str());
    std::printf("%8s %10s %14s %14s %14s %8s %16s\n", "memos", "file KB", "save_memos ms", "of it parse ms",
                "write+fsync ms", "ratio", "one changed ms");
    std::vector<std::string> lines;
    for (size_t count : {size_t(10), size_t(1000), size_t(10000)}) {
        const json memos = make_memos(count);
        const std::string request_text = json{{"memos", memos}}.dump();
        const std::string bytes = *pelbo::json_file_text(memos);
        const int rounds = count <= 10 ? 21 : (count <= 1000 ? 5 : 3);

        // The copy the saves of changes build on, as the page's load leaves it.
        pelbo::start_memo_copy(app.memo_copy, "bench", memos);
        uint64_t version = 0;

        std::vector<double> save_all, parse_all, plain_all, changes_all;
        for (int sample = 0; sample < samples; ++sample) {
            std::vector<double> save, plain, changes;
            for (int i = 0; i < rounds; ++i) {
                save.push_back(save_through_router(app, "save_memos", request_text));
                const auto start = Clock::now();
                json parsed = parse_request(request_text);
                parse_all.push_back(ms_since(start));
                plain.push_back(plain_write_fsync(plain_path, bytes));
                const std::string changes_text = changes_request(memos, ++version);
                changes.push_back(save_through_router(app, "save_memo_changes", changes_text));
            }
            const double s = median(save);
            const double w = median(plain);
            const double c = median(changes);
            save_all.push_back(s);
            plain_all.push_back(w);
            changes_all.push_back(c);
            char line[160];
            std::snprintf(line, sizeof line, "BENCH save_memos_%zu value=%.4f ref=%.4f unit=ms", count, s, w);
            lines.push_back(line);
            std::snprintf(line, sizeof line, "BENCH save_memo_changes_%zu value=%.4f ref=%.4f unit=ms", count, c, w);
            lines.push_back(line);
        }
        const double s = median(save_all);
        const double w = median(plain_all);
        std::printf("%8zu %10.0f %14.2f %14.2f %14.2f %7.2fx %16.2f\n", count, bytes.size() / 1024.0, s,
                    median(parse_all), w, s / w, median(changes_all));
        std::fflush(stdout);
    }
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    std::error_code ec;
    if (argc <= 1) std::filesystem::remove_all(base, ec);
    return 0;
}
