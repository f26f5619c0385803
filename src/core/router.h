// The command router: every call of an application command from a page comes
// here, is matched by name against the command table, checked against the
// callers the table allows, has its arguments decoded by type, and is handed to
// the handler that the command's subsystem registered.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command.h"
#include "core/window_kinds.h"

namespace pelbo {

struct App;
using json = nlohmann::json;

enum class ArgType { Bool, Number, Int, Text, OptionalText, OptionalNumber, Any, Bytes };

// Arguments decoded by the router in the order of the table; a handler only
// runs when every argument decoded, so these accessors never fail for the keys
// its table row names.
class Args {
public:
    bool boolean(std::string_view key) const;
    double number(std::string_view key) const;
    int32_t int32(std::string_view key) const;
    const std::string& text(std::string_view key) const;
    std::optional<std::string> optional_text(std::string_view key) const;
    std::optional<double> optional_number(std::string_view key) const;
    const json& any(std::string_view key) const;
    const std::vector<uint8_t>& bytes(std::string_view key) const;

    // Used by the router while decoding.
    struct Value {
        std::string key;
        json value;                  // bool, number, int, text, optional and any
        std::vector<uint8_t> bytes;  // bytes only
    };
    std::vector<Value> values;

private:
    const Value& find(std::string_view key) const;
};

// Who may call a command, by the kind of the calling window. A call from any
// other window is refused like an unknown name.
constexpr uint32_t caller_bit(WindowKind kind) { return 1u << static_cast<unsigned>(kind); }

enum CallerMask : uint32_t {
    kCallerNone = 0,
    kCallerMain = caller_bit(WindowKind::Main),
    kCallerSettings = caller_bit(WindowKind::Settings),
    kCallerCalendar = caller_bit(WindowKind::Calendar),
    kCallerNote = caller_bit(WindowKind::Note),
    kCallerPeel = caller_bit(WindowKind::Peel),
    kCallerManual = caller_bit(WindowKind::Manual),
    kCallerPatchnotes = caller_bit(WindowKind::Patchnotes),
};

struct ArgSpec {
    std::string_view key;
    ArgType type;
};

// One row of the command table.
struct CommandSpec {
    std::string_view name;
    std::vector<ArgSpec> args;  // decoded in this order
    uint32_t callers = kCallerNone;
};

// Every application command, in table order.
const std::vector<CommandSpec>& command_table();

// The row whose name equals `name` byte for byte, or null.
const CommandSpec* find_command(std::string_view name);

// Whether a window with this label may call the command.
bool caller_allowed(const CommandSpec& spec, std::string_view caller_label);

// Decodes the call's arguments by the row's types into `out`. Each decoded
// value is moved out of `args` (its key stays, holding null), so large memo
// arrays are not copied. Answers the rejection text on the first argument that
// does not decode, e.g. "invalid args `memos` for command `save_memos`: missing
// key"; none when every argument decoded. A non-object `args` has no keys.
// Byte arguments found in `taken` (read by the channel) are used from there.
std::optional<std::string> decode_args(const CommandSpec& spec, json& args, Args& out,
                                       std::map<std::string, std::optional<std::vector<uint8_t>>>* taken = nullptr);

// A command body: answers through call.reply (at once, or later from a task or
// thread, exactly once).
using CommandHandler = std::function<void(App& app, CommandCall& call, const Args& args)>;

// Installs the body of a command of the table, replacing an earlier one; an
// empty handler removes the body. A name outside the table is an internal
// fault. Commands without a body are rejected like unknown names.
void register_command(std::string_view name, CommandHandler handler);

// The body of a command that takes no arguments and answers null once `body`
// (a callable taking the App) has run.
template <typename Body>
CommandHandler answering_null(Body body) {
    return [body](App& app, CommandCall& call, const Args&) {
        body(app);
        call.reply->resolve(nullptr);
    };
}

// A copy of the installed body of a command, or an empty handler.
CommandHandler registered_command(std::string_view name);

// Handles one call. Answers false (and leaves the call unanswered) for a name
// outside the table, a command without a body, a caller the table does not
// allow, or a call without a reply; the shell then rejects the call as not found. Otherwise answers true
// and the call is answered exactly once (a decoding failure rejects it with a
// text naming the argument and the command).
// Runs on the main thread; the decoded arguments are moved out of call.args.
bool dispatch_command(App& app, CommandCall& call);

// The commands this subsystem answers itself: load_memos, save_memos,
// save_memo_changes, store_read, store_write. Calling it again changes nothing.
void register_core_commands();

// Every key "memo:" + id for the array's objects whose "id" is a string; empty
// for anything that is not an array.
std::set<std::string> live_memo_view_keys(const json& memos);

// Removes from a view-size map every "memo:" key that is not in `live`; all
// other keys ("search", "calendar", "memo", ...) stay.
void drop_memo_views(std::unordered_map<std::string, double>& map, const std::set<std::string>& live);

}  // namespace pelbo
