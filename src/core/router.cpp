/*
 * Routes page command calls through a static command table, where each row gives a name, its
 * arguments in order, and a mask of the window kinds allowed to call it. Lookups use a name index
 * built once from the table, and handler bodies live in a separate mutex-guarded map filled by
 * register_command. dispatch_command checks the name, reply, caller and body, decodes the JSON
 * arguments into Args by the row's types, runs the body, and then wakes the shell's pointer wait.
 * Args stores decoded values by key, and its accessors turn a kind mismatch into an internal
 * fault.
 */
#include "core/router.h"

#include <limits>
#include <mutex>
#include <unordered_map>

#include "core/app.h"
#include "core/fault.h"
#include "core/shell.h"

namespace pelbo {
namespace {

// Short aliases keep each table row on one line. NONE is an empty mask, so rows carrying it cannot
// be called from any page through the router.
constexpr uint32_t M = kCallerMain;
constexpr uint32_t S = kCallerSettings;
constexpr uint32_t C = kCallerCalendar;
constexpr uint32_t N = kCallerNote;
constexpr uint32_t P = kCallerPeel;
constexpr uint32_t MA = kCallerManual;
constexpr uint32_t PN = kCallerPatchnotes;
constexpr uint32_t NONE = kCallerNone;

using T = ArgType;

// Each row's callers is the OR of window-kind bits; for example, M | C lets both the main and the
// calendar pages use store_read.
std::vector<CommandSpec> build_table() {
    return {
        {"load_memos", {{"copy", T::OptionalText}}, M},
        {"save_memos", {{"memos", T::Any}}, M},
        {"save_memo_changes", {{"copy", T::Text}, {"memos", T::Any}}, M},
        {"store_read", {{"name", T::Text}}, M | C},
        {"store_write", {{"name", T::Text}, {"data", T::Any}}, M | C},
        {"set_ignore_mouse", {{"on", T::Bool}}, M},
        {"set_panel_offset", {{"px", T::Number}}, M},
        {"set_panel_open", {{"open", T::Bool}}, M},
        {"set_panel_span", {{"span", T::Number}}, M},
        {"set_rail_extent", {{"px", T::Number}}, M},
        {"current_side", {}, M},
        {"panel_cross", {}, M},
        {"set_toast_open", {{"on", T::Bool}}, M},
        {"set_tab_dragging", {{"on", T::Bool}}, M},
        {"set_content_span", {{"span", T::Number}}, NONE},
        {"set_view", {{"view", T::Text}}, M},
        {"set_calendar_open", {{"open", T::Bool}}, M},
        {"top_pause", {}, M},
        {"top_resume", {}, M},
        {"win_drag_start", {}, M},
        {"win_drag_end", {}, M},
        {"panel_resize_start", {}, M},
        {"panel_resize_end", {}, M},
        {"panel_span_resize_start", {}, M},
        {"panel_span_resize_end", {}, M},
        {"panel_size_reset", {}, S},
        {"tab_peel_start", {{"memo", T::Any}}, M},
        {"peel_get_data", {}, P},
        {"pick_file_link", {}, M},
        {"open_url", {{"url", T::Text}}, M | N | PN},
        {"pick_image", {}, M},
        {"save_image", {{"bytes", T::Bytes}, {"ext", T::Text}}, M | N},
        {"paste_image", {}, M | N},
        {"lock_status", {}, M},
        {"lock_check", {{"pw", T::Text}}, M},
        {"lock_set", {{"pw", T::OptionalText}}, M},
        {"notify", {{"title", T::Text}, {"body", T::Text}}, M},
        {"list_fonts", {}, M | S},
        {"settings_set_editor_font", {{"name", T::Text}}, S},
        {"settings_set_tab_font", {{"name", T::Text}}, S},
        {"font_override_count", {}, S},
        {"font_override_clear", {}, S},
        // The tray and the start open these directly; the main page may too.
        {"manual_open", {}, M},
        {"patchnotes_open", {}, M},
        {"postit_open", {{"memo", T::Any}}, M},
        {"postit_get_data", {}, N},
        {"postit_edit", {{"data", T::Any}}, N},
        {"postit_close_id", {{"id", T::Text}}, M},
        {"postit_flushed", {}, N},
        {"calpostit_open", {{"x", T::OptionalNumber}, {"y", T::OptionalNumber}}, M},
        {"calpostit_focus", {}, M},
        {"cal_peel_start", {}, M},
        {"cal_broadcast", {}, M | C},
        {"cal_resize_start", {}, C},
        {"cal_resize_end", {}, C},
        {"cal_span_resize_start", {}, C},
        {"cal_span_resize_end", {}, C},
        {"settings_open", {}, NONE},
        {"settings_snapshot", {}, S | MA | PN},
        {"settings_set_opacity", {{"pct", T::Int}}, M | S},
        {"settings_set_tab_opacity", {{"pct", T::Int}}, S},
        {"settings_set_scale", {{"pct", T::Number}}, S},
        {"settings_set_font_size", {{"px", T::Number}}, S},
        {"settings_reset_position", {}, S},
        {"settings_refresh_fonts", {}, S},
        {"settings_toggle_theme", {}, S},
        {"settings_toggle_anim", {}, S},
        {"settings_toggle_auto_hide", {}, S},
        {"settings_lock_change", {}, S},
        {"settings_set_hotkey", {{"combo", T::Text}}, S},
        // The recorder lets go of the hotkey while it waits for keys.
        {"settings_hotkey_recording", {{"on", T::Bool}}, S},
        {"settings_toggle_autostart", {}, S},
        {"quit_app", {}, M | S},
        {"quit_confirm", {}, M},
        {"check_update", {}, M},
        {"install_update", {}, M},
        {"settings_backup_save", {}, S},
        {"settings_backup_export", {}, S},
        {"settings_backup_restore", {}, S},
        {"open_backup_folder", {}, S},
    };
}

const std::unordered_map<std::string_view, const CommandSpec*>& table_index() {
    // The keys are the string_view names of the static table's rows, which stay valid for the
    // whole run. A name listed twice is caught the first time any command is looked up.
    static const auto index = [] {
        std::unordered_map<std::string_view, const CommandSpec*> map;
        for (const auto& spec : command_table()) {
            if (!map.emplace(spec.name, &spec).second)
                internal_fault("command table lists " + std::string(spec.name) + " twice");
        }
        return map;
    }();
    return index;
}

// Bodies by command name; the keys point into the table's own names.
struct HandlerTable {
    std::mutex mutex;
    std::unordered_map<std::string_view, CommandHandler> bodies;
};

HandlerTable& handlers() {
    static HandlerTable table;
    return table;
}

std::string rejection(const CommandSpec& spec, std::string_view key, std::string_view reason) {
    std::string text = "invalid args `";
    text.append(key);
    text += "` for command `";
    text.append(spec.name);
    text += "`: ";
    text.append(reason);
    return text;
}

// A JSON integer (signed or unsigned, never a float) within [lo, hi].
bool integer_within(const json& v, int64_t lo, int64_t hi, int64_t& out) {
    // An unsigned value is compared with hi before the cast, so it cannot wrap negative. For
    // example, 3000000000 fails against the 32-bit hi of 2147483647.
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(hi)) return false;
        out = static_cast<int64_t>(u);
        return out >= lo;
    }
    if (v.is_number_integer()) {
        int64_t s = v.get<int64_t>();
        if (s < lo || s > hi) return false;
        out = s;
        return true;
    }
    return false;
}

// Checks one present value against its type; the reason text when it does not fit.
std::optional<std::string_view> type_error(ArgType type, const json& v) {
    switch (type) {
        case ArgType::Bool:
            if (!v.is_boolean()) return "expected a boolean";
            break;
        case ArgType::Number:
            if (!v.is_number()) return "expected a number";
            break;
        case ArgType::Int: {
            // nlohmann's is_number_integer is also true for unsigned numbers, so a large unsigned
            // value passes here and is refused only by the range test below.
            if (!v.is_number_integer()) return "expected an integer";
            int64_t ignored = 0;
            if (!integer_within(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                                ignored))
                return "integer out of the signed 32-bit range";
            break;
        }
        case ArgType::Text:
            if (!v.is_string()) return "expected a string";
            break;
        case ArgType::OptionalText:
            if (!v.is_string() && !v.is_null()) return "expected a string or null";
            break;
        case ArgType::OptionalNumber:
            if (!v.is_number() && !v.is_null()) return "expected a number or null";
            break;
        // Any accepts every kind, null included; for Any, only a missing key is refused.
        case ArgType::Any:
            break;
        case ArgType::Bytes:
            // Only the array shape is checked here; decode_bytes checks each element.
            if (!v.is_array()) return "expected an array of bytes";
            break;
    }
    return std::nullopt;
}

// Only these two types turn a missing key or an explicit null into an empty value. For every other
// type except Any, null reaches type_error and is refused.
bool optional_type(ArgType type) { return type == ArgType::OptionalText || type == ArgType::OptionalNumber; }

// Copies an array of integers 0..255 straight into bytes, element by element.
bool decode_bytes(const json& array, std::vector<uint8_t>& out) {
    // get_ref needs an array, which type_error has already ensured for Bytes.
    const auto& elements = array.get_ref<const json::array_t&>();
    out.clear();
    out.reserve(elements.size());
    for (const json& e : elements) {
        int64_t b = 0;
        // Example: [1, 255] decodes, but 256, -1, 1.5 or "1" fails the whole argument.
        if (!integer_within(e, 0, 255, b)) return false;
        out.push_back(static_cast<uint8_t>(b));
    }
    return true;
}

}  // namespace

const std::vector<CommandSpec>& command_table() {
    static const std::vector<CommandSpec> table = build_table();
    return table;
}

const CommandSpec* find_command(std::string_view name) {
    const auto& index = table_index();
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

bool caller_allowed(const CommandSpec& spec, std::string_view label) {
    const std::optional<WindowKind> kind = window_kind_of(label);
    // A label with no window kind is refused outright. Otherwise the kind's bit must be in the
    // row's mask, so a row with mask 0 refuses every caller.
    return kind && (spec.callers & caller_bit(*kind)) != 0;
}

std::optional<std::string> decode_args(const CommandSpec& spec, json& args, Args& out,
                                       std::map<std::string, std::optional<std::vector<uint8_t>>>* taken) {
    // out is rebuilt from empty. After a rejection it still holds the values decoded before the
    // failing argument, and args has already lost them.
    out.values.clear();
    out.values.reserve(spec.args.size());
    for (const ArgSpec& arg : spec.args) {
        // Bytes the channel already read take precedence over the JSON. An entry present without a
        // value means the channel could not read them, and the call is refused with the same text
        // as a bad array.
        if (arg.type == ArgType::Bytes && taken) {
            auto it = taken->find(std::string(arg.key));
            if (it != taken->end()) {
                if (!it->second) return rejection(spec, arg.key, "expected an array of integers 0 to 255");
                Args::Value value;
                value.key = std::string(arg.key);
                value.bytes = std::move(*it->second);
                out.values.push_back(std::move(value));
                continue;
            }
        }
        json* slot = nullptr;
        // A non-object args, such as null or an array, has no keys, so only optional arguments can
        // decode from it.
        if (args.is_object()) {
            auto it = args.find(arg.key);
            if (it != args.end()) slot = &*it;
        }
        Args::Value value;
        value.key = std::string(arg.key);
        // An explicit null counts as absent only for the optional types; for Text, a null reaches
        // type_error and is refused as "expected a string".
        if (slot == nullptr || (slot->is_null() && optional_type(arg.type))) {
            if (!optional_type(arg.type)) return rejection(spec, arg.key, "missing key");
            out.values.push_back(std::move(value));  // none: the value stays null
            continue;
        }
        if (auto reason = type_error(arg.type, *slot)) return rejection(spec, arg.key, *reason);
        if (arg.type == ArgType::Bytes) {
            if (!decode_bytes(*slot, value.bytes))
                return rejection(spec, arg.key, "expected an array of integers 0 to 255");
            *slot = nullptr;  // the bytes are ours now; release the array early
        } else {
            // Moving the value leaves the key in args mapped to null, so a handler must read it
            // through Args, not from call.args.
            value.value = std::move(*slot);
            *slot = nullptr;
        }
        out.values.push_back(std::move(value));
    }
    return std::nullopt;
}

void register_command(std::string_view name, CommandHandler handler) {
    // The handler map is keyed by the table row's own name, which lives for the run, not by the
    // caller's string_view, which may be temporary.
    const CommandSpec* spec = find_command(name);
    if (spec == nullptr) internal_fault("register_command: no command named " + std::string(name));
    auto& table = handlers();
    std::lock_guard<std::mutex> lock(table.mutex);
    // An empty std::function erases the body, and the command is then refused like an unknown
    // name.
    if (handler) table.bodies[spec->name] = std::move(handler);
    else table.bodies.erase(spec->name);
}

CommandHandler registered_command(std::string_view name) {
    auto& table = handlers();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.bodies.find(name);
    // A copy is answered so the body runs after the lock is released; a body that registers or
    // looks up commands does not wait on this mutex.
    return it == table.bodies.end() ? CommandHandler{} : it->second;
}

bool dispatch_command(App& app, CommandCall& call) {
    const CommandSpec* spec = find_command(call.name);
    // All four refusals return before anything is answered, so the reply is still untouched when
    // the shell rejects the call.
    if (spec == nullptr || !call.reply) return false;
    if (!caller_allowed(*spec, call.caller)) return false;
    CommandHandler body = registered_command(spec->name);
    if (!body) return false;

    Args args;
    // The taken bytes map is passed so byte arguments the channel read replace their JSON.
    if (auto error = decode_args(*spec, call.args, args, &call.taken_bytes)) {
        // A decoding failure is answered here and still counts as handled, so the body never runs
        // with undecodable arguments.
        call.reply->reject(std::move(*error));
        return true;
    }
    // The body answers the reply itself, now or later; dispatch returns true either way.
    body(app, call, args);
    // The hover logic sleeps until the pointer moves; a command may have
    // changed what it decides on (the panel, the side, a toast).
    if (app.shell) app.shell->wake_pointer_wait();
    return true;
}

// --- Args -------------------------------------------------------------------

const Args::Value& Args::find(std::string_view key) const {
    // A linear scan is enough, since no row has more than two arguments. A key the row does not
    // name faults.
    for (const auto& v : values) {
        if (v.key == key) return v;
    }
    internal_fault("command argument `" + std::string(key) + "` was not decoded");
}

namespace {
// The fault text names the key and the kind asked for, e.g. "command argument `on` read as a
// number".
[[noreturn]] void wrong_kind(std::string_view key, const char* wanted) {
    internal_fault("command argument `" + std::string(key) + "` read as " + wanted);
}
}  // namespace

bool Args::boolean(std::string_view key) const {
    const json& v = find(key).value;
    if (!v.is_boolean()) wrong_kind(key, "a boolean");
    return v.get<bool>();
}

double Args::number(std::string_view key) const {
    const json& v = find(key).value;
    if (!v.is_number()) wrong_kind(key, "a number");
    return v.get<double>();
}

int32_t Args::int32(std::string_view key) const {
    const json& v = find(key).value;
    int64_t out = 0;
    // Only JSON integers within the int32 range pass; a Number argument holding 2.5 faults here
    // even though it decoded.
    if (!integer_within(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), out))
        wrong_kind(key, "a 32-bit integer");
    return static_cast<int32_t>(out);
}

const std::string& Args::text(std::string_view key) const {
    const json& v = find(key).value;
    if (!v.is_string()) wrong_kind(key, "a string");
    // The reference points into this Args and is valid only while the Args lives.
    return v.get_ref<const std::string&>();
}

std::optional<std::string> Args::optional_text(std::string_view key) const {
    const json& v = find(key).value;
    // A null reads as none, whether the page sent it or it was filled in for a missing key.
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) wrong_kind(key, "a string or null");
    return v.get<std::string>();
}

std::optional<double> Args::optional_number(std::string_view key) const {
    const json& v = find(key).value;
    if (v.is_null()) return std::nullopt;
    if (!v.is_number()) wrong_kind(key, "a number or null");
    return v.get<double>();
}

const json& Args::any(std::string_view key) const { return find(key).value; }

// An empty array decodes to an empty vector, which is answered here.
const std::vector<uint8_t>& Args::bytes(std::string_view key) const { return find(key).bytes; }

}  // namespace pelbo
