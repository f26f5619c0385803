// The memo-file and named-store commands, answered at once on the main thread.
#include <cstddef>
#include <mutex>

#include "core/app.h"
#include "core/debug_log.h"
#include "core/json_files.h"
#include "core/memo_file_gate.h"
#include "core/router.h"

namespace pelbo {
namespace {

constexpr std::string_view kMemoViewPrefix = "memo:";

void load_memos(App& app, CommandCall& call, const Args& args) {
    auto value = read_data_file(app, memos_path(app), FileShape::MemoArray);
    memo_file_reloaded();
    json answer = value ? std::move(*value) : json(nullptr);
    // The main page names the copy its saves will build on.
    if (auto token = args.optional_text("copy")) {
        std::lock_guard<std::mutex> lock(app.memo_copy.mutex);
        start_memo_copy(app.memo_copy, std::move(*token), answer);
    }
    call.reply->resolve(std::move(answer));
    // The page has its toast listener by the time it asks for its memos.
    main_page_listens(app);
}

// Prunes the view sizes of memos that are gone and writes the array.
bool save_memo_array(App& app, const json& memos) {
    // The memo file is being replaced natively; the page reloads it next.
    if (!begin_page_save()) return false;
    if (memos.is_array()) {
        const std::set<std::string> live = live_memo_view_keys(memos);
        with_state(app, [&](AppState& state) {
            const size_t before = state.settings.viewWidths.size();
            drop_memo_views(state.settings.viewWidths, live);
            drop_memo_views(state.settings.viewSpans, live);
            // Only a lost width is worth a settings write now; a lost span
            // goes out with the next save of the record.
            if (state.settings.viewWidths.size() != before) settings_to_json(app, state);
        });
    }
    // The state lock is not held during the memo write.
    const bool written = write_data_file(app, memos_path(app), memos, FileShape::MemoArray);
    end_page_save();
    return written;
}

void save_memos(App& app, CommandCall& call, const Args& args) {
    call.reply->resolve(save_memo_array(app, args.any("memos")));
}

// Answers like save_memos, or "resend" when the copy cannot give the array.
void save_memo_changes(App& app, CommandCall& call, const Args& args) {
    std::lock_guard<std::mutex> lock(app.memo_copy.mutex);
    if (!apply_memo_changes(app.memo_copy, args.text("copy"), args.any("memos"))) {
        debug_log(app, "save_memo_changes: the page's copy is out of step; every memo is asked for");
        call.reply->resolve("resend");
        return;
    }
    call.reply->resolve(save_memo_array(app, app.memo_copy.memos));
}

void store_read(App& app, CommandCall& call, const Args& args) {
    const std::string& name = args.text("name");
    if (!is_store_name_allowed(name)) {
        call.reply->resolve(nullptr);
        return;
    }
    if (name == "settings") {
        // The record as loaded: the page applies exactly the values the
        // native side went on with, absurd stored ones already replaced.
        // The lock hash stays on the native side.
        json record = with_state(app, [](AppState& state) { return settings_json_value(state.settings); });
        record.erase("lockHash");
        call.reply->resolve(std::move(record));
        return;
    }
    auto value = read_data_file(app, store_file_path(app, name), store_shape(name));
    call.reply->resolve(value ? std::move(*value) : json(nullptr));
}

void store_write(App& app, CommandCall& call, const Args& args) {
    const std::string& name = args.text("name");
    if (!is_store_name_allowed(name)) {
        call.reply->resolve(false);
        return;
    }
    const json& data = args.any("data");
    const fs::path path = store_file_path(app, name);
    bool ok = false;
    if (name == "settings") {
        // The native side writes "settings.json" only under the state lock;
        // so does this, so the two never share the staging file at once.
        std::lock_guard<std::mutex> lock(app.state_mutex);
        // Pages never see the lock hash, so a record they write keeps the
        // one the native side holds.
        json record = data;
        if (record.is_object()) {
            if (app.state.settings.lockHash) record["lockHash"] = *app.state.settings.lockHash;
            else record.erase("lockHash");
        }
        ok = write_data_file(app, path, record, store_shape(name));
    } else {
        ok = write_data_file(app, path, data, store_shape(name));
    }
    call.reply->resolve(ok);
}

}  // namespace

std::set<std::string> live_memo_view_keys(const json& memos) {
    std::set<std::string> live;
    if (!memos.is_array()) return live;
    for (const json& memo : memos) {
        if (!memo.is_object()) continue;
        auto id = memo.find("id");
        if (id == memo.end() || !id->is_string()) continue;
        live.insert(std::string(kMemoViewPrefix) + id->get_ref<const std::string&>());
    }
    return live;
}

void drop_memo_views(std::unordered_map<std::string, double>& map, const std::set<std::string>& live) {
    for (auto it = map.begin(); it != map.end();) {
        const std::string& key = it->first;
        bool stale = key.size() >= kMemoViewPrefix.size() && key.compare(0, kMemoViewPrefix.size(), kMemoViewPrefix) == 0 &&
                     live.find(key) == live.end();
        it = stale ? map.erase(it) : std::next(it);
    }
}

void register_core_commands() {
    register_command("load_memos", load_memos);
    register_command("save_memos", save_memos);
    register_command("save_memo_changes", save_memo_changes);
    register_command("store_read", store_read);
    register_command("store_write", store_write);
}

}  // namespace pelbo
