/*
 * Connects one window's content manager to two script-message handlers that expect replies: one
 * for application commands and one for operations on the window itself. For a command, on_command
 * reads the message into a CommandCall: its name, its JSON arguments, and byte arguments taken
 * from the bytes, bytes64 and bytesSent maps or from an arguments object of the older form. It
 * then stamps the caller's window label on the call and hands it to dispatch_command. A shared
 * ScriptReply answers the page: an atomic flag lets only the first resolve or reject through, and
 * its destructor rejects any call left unanswered. All WebKit work of an answer runs on the main
 * thread, posted there when the command answers from another thread. Pages whose current address
 * is not one of the application's own are refused on both handlers.
 */
#include "shell/command_channel.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "core/app.h"
#include "core/json_files.h"
#include "core/permissions.h"
#include "core/router.h"
#include "memos/images.h"
#include "pages/page_global.h"
#include "pages/pages.h"
#include "shell/sent_bytes.h"

namespace pelbo {
namespace {

// Answers one page call exactly once, on the main thread.
class ScriptReply final : public Reply {
public:
    // Takes references of its own to the reply and the JS context, so both stay valid after the
    // signal handler returns and the command answers later, perhaps from another thread.
    ScriptReply(Shell& shell, WebKitScriptMessageReply* reply, JSCContext* context)
        : shell_(shell),
          reply_(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref),
          context_(g_object_ptr<JSCContext>::share(context)) {}

    // A reply dropped without an answer still rejects, so every page call gets exactly one answer;
    // an answered reply only gives back any references it still holds.
    ~ScriptReply() override {
        if (!answered_.exchange(true)) finish(std::nullopt, "command was not answered");
        else release();
    }

    void resolve(json value) override {
        if (answered_.exchange(true)) return;
        // Dumped compact, with invalid UTF-8 replaced rather than throwing, so a value carrying
        // bad text still reaches the page.
        finish(value.dump(-1, ' ', false, json::error_handler_t::replace), {});
    }

    void reject(std::string error) override {
        if (answered_.exchange(true)) return;
        finish(std::nullopt, std::move(error));
    }

private:
    using ReplyRef = std::shared_ptr<WebKitScriptMessageReply>;

    // The references are moved into the main-thread work, which leaves reply_ empty so that
    // release() in the destructor does nothing afterwards.
    void finish(std::optional<std::string> value_json, std::string error) {
        on_main([reply = std::move(reply_), context = std::move(context_), value_json = std::move(value_json),
                 error = std::move(error)] {
            if (value_json) {
                auto value = g_object_ptr<JSCValue>::adopt(jsc_value_new_from_json(context.get(), value_json->c_str()));
                webkit_script_message_reply_return_value(reply.get(), value.get());
            } else {
                webkit_script_message_reply_return_error_message(reply.get(), error.c_str());
            }
        });
    }

    // The references go on the main thread, where WebKit's objects live.
    void release() {
        // Nothing to give back when finish already moved the references out.
        if (!reply_) return;
        on_main([reply = std::move(reply_), context = std::move(context_)] {});
    }

    void on_main(std::function<void()> work) {
        if (GtkShell::on_main_thread()) work();
        else shell_.post_to_main(std::move(work));
    }

    Shell& shell_;
    ReplyRef reply_;
    g_object_ptr<JSCContext> context_;
    // Atomic because resolve, reject and the destructor can run on different threads;
    // exchange(true) answers the old value, so only the first caller goes on.
    std::atomic<bool> answered_{false};
};

// None when the value has no JSON text or the repaired text does not parse.
std::optional<json> message_json(JSCValue* value) {
    g_str_ptr text(jsc_value_to_json(value, 0));
    if (!text) return std::nullopt;
    return parse_json_text(repair_json_text(text.get()));
}

// Why a JSON text of the page could not be read.
std::string unreadable_error(const char* text) {
    // Only text nested too deep gets its own message naming kMaxJsonDepth; a null text gets the
    // plain one.
    const bool deep = text && json_nesting_exceeds(text);
    return deep ? "invalid command message: nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"
                : "invalid command message";
}

g_object_ptr<JSCValue> property(JSCValue* object, const char* name) {
    return g_object_ptr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
}

// Only real JS strings count; a number or any other value gives none rather than its text form.
std::optional<std::string> string_of(JSCValue* value) {
    if (!jsc_value_is_string(value)) return std::nullopt;
    g_str_ptr text(jsc_value_to_string(value));
    if (!text) return std::nullopt;
    return std::string(text.get());
}

// A byte argument's array of numbers, as a JSON array value or its text,
// read straight into bytes; none when it is neither, or an element is not an
// integer 0..255.
std::optional<std::vector<uint8_t>> bytes_of(JSCValue* value) {
    // An array is turned into JSON text first, so both forms go through the same
    // bytes_from_json_array reader.
    if (jsc_value_is_array(value)) {
        g_str_ptr text(jsc_value_to_json(value, 0));
        return text ? bytes_from_json_array(text.get()) : std::nullopt;
    }
    if (auto text = string_of(value)) return bytes_from_json_array(*text);
    return std::nullopt;
}

// A byte argument sent as base64 (how a page's Uint8Array crosses: WebKit
// hands typed arrays over as objects of numbered keys).
std::optional<std::vector<uint8_t>> bytes_of_base64(JSCValue* value) {
    auto text = string_of(value);
    if (!text) return std::nullopt;
    gsize length = 0;
    g_memory_ptr data(g_base64_decode(text->c_str(), &length));
    // A string that decodes to no bytes gives empty bytes, not none, so the argument is still
    // present.
    if (!data || length == 0) return std::vector<uint8_t>();
    return std::vector<uint8_t>(data.get(), data.get() + length);
}

using ByteReader = std::function<std::optional<std::vector<uint8_t>>(JSCValue*)>;

// The byte arguments of the named command found in `holder` (one of the
// message's byte maps, or an arguments object of the older form, where only
// arrays are taken: the router rejects anything else there), taken out of it.
void take_bytes(const CommandSpec& spec, JSCValue* holder, const ByteReader& read, bool arrays_only,
                std::map<std::string, std::optional<std::vector<uint8_t>>>& taken) {
    // A holder that is missing (undefined) or not an object adds nothing.
    if (!jsc_value_is_object(holder)) return;
    for (const ArgSpec& arg : spec.args) {
        if (arg.type != ArgType::Bytes) continue;
        const std::string key(arg.key);
        if (!jsc_value_object_has_property(holder, key.c_str())) continue;
        auto value = property(holder, key.c_str());
        // In the older form a value that is not an array stays in the arguments, where the router
        // sees it.
        if (arrays_only && !jsc_value_is_array(value.get())) continue;
        // The key is recorded even when reading fails (none), so the router sees a bad byte
        // argument; a later holder overwrites an earlier one for the same key.
        taken[key] = read(value.get());
        jsc_value_object_delete_property(holder, key.c_str());
    }
}

// A command message: {cmd, args: the arguments' JSON text, bytes: {key: an
// array's JSON text}, bytes64: {key: a Uint8Array's base64}, bytesSent: {key:
// the token of bytes this window sent ahead}}. An arguments object in place of
// the text is read too.
struct ReadMessage {
    CommandCall call;
    std::string error;  // set when the message could not be read
};

ReadMessage read_message(JSCValue* message, const ByteReader& claim_sent) {
    ReadMessage out;
    // Preset so every early return reports an unreadable message; it is cleared only once the
    // arguments are read.
    out.error = "invalid command message";
    if (!jsc_value_is_object(message)) return out;
    auto name = string_of(property(message, "cmd").get());
    if (!name) return out;
    out.call.name = *name;
    const CommandSpec* spec = find_command(*name);
    auto args = property(message, "args");
    // An unknown command gets no byte extraction; dispatch later rejects it by name.
    if (spec) {
        take_bytes(*spec, property(message, "bytes").get(), bytes_of, false, out.call.taken_bytes);
        take_bytes(*spec, property(message, "bytes64").get(), bytes_of_base64, false, out.call.taken_bytes);
        take_bytes(*spec, property(message, "bytesSent").get(), claim_sent, false, out.call.taken_bytes);
        // Must run before the arguments are read below: the byte arrays it takes are deleted from
        // the arguments object and so never reach call.args.
        take_bytes(*spec, args.get(), bytes_of, true, out.call.taken_bytes);
    }
    // Absent arguments read as an empty object.
    if (jsc_value_is_undefined(args.get())) {
        out.call.args = json::object();
    } else if (auto text = string_of(args.get())) {
        auto parsed = parse_json_text(repair_json_text(*text));
        if (!parsed) {
            out.error = unreadable_error(text->c_str());
            return out;
        }
        out.call.args = std::move(*parsed);
    } else {
        auto parsed = message_json(args.get());
        if (!parsed) {
            g_str_ptr text(jsc_value_to_json(args.get(), 0));
            out.error = unreadable_error(text.get());
            return out;
        }
        out.call.args = std::move(*parsed);
    }
    out.error.clear();
    return out;
}

// Checked on each call against the view's current address, so a view that has navigated elsewhere
// loses the channel.
bool from_own_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && is_own_page_uri(uri);
}

struct ChannelContext {
    App* app;
    GtkShell::Window* window;
};

gboolean on_command(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto* ctx = static_cast<ChannelContext*>(data);
    // Shared so that a command can keep its reply past this handler and answer later.
    auto responder = std::make_shared<ScriptReply>(*ctx->app->shell, reply, jsc_value_get_context(value));
    GtkShell::Window* w = ctx->window;
    // A bytesSent token is claimed from the shell's store under this window's owner.
    ReadMessage read = read_message(value, [w](JSCValue* token) -> std::optional<std::vector<uint8_t>> {
        auto text = string_of(token);
        if (!text) return std::nullopt;
        return w->shell->sent_bytes().claim(*text, sent_bytes_owner(*w));
    });
    if (!read.error.empty()) {
        responder->reject(read.error);
        return TRUE;
    }
    CommandCall& call = read.call;
    call.caller = ctx->window->label;
    call.reply = responder;
    // A foreign page gets the same "not found" answer as an unknown command, and its call is never
    // dispatched.
    if (!from_own_page(ctx->window->view.get()) || !dispatch_command(*ctx->app, call)) {
        responder->reject("command " + call.name + " not found");
    }
    // TRUE tells WebKit that this handler answers the message.
    return TRUE;
}

gboolean on_window_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer data) {
    auto* ctx = static_cast<ChannelContext*>(data);
    // Lives on the stack: every branch below answers before it returns, and any branch that did
    // not would be rejected by its destructor.
    ScriptReply responder(*ctx->app->shell, reply, jsc_value_get_context(value));
    auto message = message_json(value);
    // A message that is not an object gives an empty op, which ends in the "not allowed" branch.
    std::string op = (message && message->is_object()) ? message->value("op", "") : "";
    GtkShell::Window* w = ctx->window;
    if (!from_own_page(w->view.get())) {
        responder.reject("not allowed");
    } else if (op == "close" && window_may_close(w->label)) {
        // Answered before the widget is destroyed, while the view still exists.
        responder.resolve(nullptr);
        gtk_widget_destroy(w->widget.get());
    } else if (op == "startDragging" && window_may_start_drag(w->label)) {
        GdkDisplay* display = gtk_widget_get_display(w->widget.get());
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        gint x = 0, y = 0;
        if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
        // Starts a window-manager move with button 1 at the pointer's screen position, or at 0,0
        // when there is no pointer.
        gtk_window_begin_move_drag(GTK_WINDOW(w->widget.get()), 1, x, y, GDK_CURRENT_TIME);
        responder.resolve(nullptr);
    } else {
        responder.reject("window." + op + " not allowed");
    }
    return TRUE;
}

}  // namespace

void attach_command_channel(WebKitUserContentManager* content, App& app, GtkShell::Window* w) {
    // Each handler gets its own ChannelContext, owned by its closure and freed when the connection
    // goes.
    connect_signal(content, "script-message-with-reply-received::pelbo", G_CALLBACK(on_command),
                   std::make_unique<ChannelContext>(ChannelContext{&app, w}));
    connect_signal(content, "script-message-with-reply-received::pelboWindow", G_CALLBACK(on_window_call),
                   std::make_unique<ChannelContext>(ChannelContext{&app, w}));
    // Registering the handler names is what lets the page post to them; without it neither signal
    // fires.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kCommandHandler, nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kWindowHandler, nullptr);
}

}  // namespace pelbo
