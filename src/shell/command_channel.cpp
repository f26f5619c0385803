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

namespace pelbo {
namespace {

// Answers one page call exactly once, on the main thread.
class ScriptReply final : public Reply {
public:
    ScriptReply(Shell& shell, WebKitScriptMessageReply* reply, JSCContext* context)
        : shell_(shell),
          reply_(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref),
          context_(g_object_ptr<JSCContext>::share(context)) {}

    ~ScriptReply() override {
        if (!answered_.exchange(true)) finish(std::nullopt, "command was not answered");
        else release();
    }

    void resolve(json value) override {
        if (answered_.exchange(true)) return;
        finish(value.dump(-1, ' ', false, json::error_handler_t::replace), {});
    }

    void reject(std::string error) override {
        if (answered_.exchange(true)) return;
        finish(std::nullopt, std::move(error));
    }

private:
    using ReplyRef = std::shared_ptr<WebKitScriptMessageReply>;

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
    std::atomic<bool> answered_{false};
};

std::optional<json> message_json(JSCValue* value) {
    g_str_ptr text(jsc_value_to_json(value, 0));
    if (!text) return std::nullopt;
    return parse_json_text(repair_json_text(text.get()));
}

// The page's message could not be read; say why when it nests too deep.
std::string unreadable_message_error(JSCValue* value) {
    g_str_ptr text(jsc_value_to_json(value, 0));
    const bool deep = text && json_nesting_exceeds(text.get());
    return deep ? "invalid command message: nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"
                : "invalid command message";
}

// Byte arrays (a picture is millions of numbers) are taken out of the
// message before its JSON is read, and read straight into bytes.
std::map<std::string, std::optional<std::vector<uint8_t>>> take_byte_arguments(JSCValue* message) {
    std::map<std::string, std::optional<std::vector<uint8_t>>> taken;
    if (!jsc_value_is_object(message)) return taken;
    auto cmd = g_object_ptr<JSCValue>::adopt(jsc_value_object_get_property(message, "cmd"));
    if (!jsc_value_is_string(cmd.get())) return taken;
    g_str_ptr name(jsc_value_to_string(cmd.get()));
    const CommandSpec* spec = find_command(name ? name.get() : "");
    if (!spec) return taken;
    auto args = g_object_ptr<JSCValue>::adopt(jsc_value_object_get_property(message, "args"));
    if (!jsc_value_is_object(args.get())) return taken;
    for (const ArgSpec& arg : spec->args) {
        if (arg.type != ArgType::Bytes) continue;
        const std::string key(arg.key);
        auto value = g_object_ptr<JSCValue>::adopt(jsc_value_object_get_property(args.get(), key.c_str()));
        if (!jsc_value_is_array(value.get())) continue;  // the router rejects what is left
        g_str_ptr text(jsc_value_to_json(value.get(), 0));
        taken[key] = text ? bytes_from_json_array(text.get()) : std::nullopt;
        jsc_value_object_delete_property(args.get(), key.c_str());
    }
    return taken;
}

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
    auto responder = std::make_shared<ScriptReply>(*ctx->app->shell, reply, jsc_value_get_context(value));
    auto taken = take_byte_arguments(value);
    auto message = message_json(value);
    if (!message) {
        responder->reject(unreadable_message_error(value));
        return TRUE;
    }
    if (!message->is_object() || !message->contains("cmd") || !(*message)["cmd"].is_string()) {
        responder->reject("invalid command message");
        return TRUE;
    }
    CommandCall call;
    call.name = (*message)["cmd"].get<std::string>();
    call.args = message->value("args", json::object());
    call.caller = ctx->window->label;
    call.reply = responder;
    call.taken_bytes = std::move(taken);
    if (!from_own_page(ctx->window->view.get()) || !dispatch_command(*ctx->app, call)) {
        responder->reject("command " + call.name + " not found");
    }
    return TRUE;
}

gboolean on_window_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer data) {
    auto* ctx = static_cast<ChannelContext*>(data);
    ScriptReply responder(*ctx->app->shell, reply, jsc_value_get_context(value));
    auto message = message_json(value);
    std::string op = (message && message->is_object()) ? message->value("op", "") : "";
    GtkShell::Window* w = ctx->window;
    if (!from_own_page(w->view.get())) {
        responder.reject("not allowed");
    } else if (op == "close" && window_may_close(w->label)) {
        responder.resolve(nullptr);
        gtk_widget_destroy(w->widget.get());
    } else if (op == "startDragging" && window_may_start_drag(w->label)) {
        GdkDisplay* display = gtk_widget_get_display(w->widget.get());
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        gint x = 0, y = 0;
        if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(w->widget.get()), 1, x, y, GDK_CURRENT_TIME);
        responder.resolve(nullptr);
    } else {
        responder.reject("window." + op + " not allowed");
    }
    return TRUE;
}

}  // namespace

void attach_command_channel(WebKitUserContentManager* content, App& app, GtkShell::Window* w) {
    connect_signal(content, "script-message-with-reply-received::pelbo", G_CALLBACK(on_command),
                   std::make_unique<ChannelContext>(ChannelContext{&app, w}));
    connect_signal(content, "script-message-with-reply-received::pelboWindow", G_CALLBACK(on_window_call),
                   std::make_unique<ChannelContext>(ChannelContext{&app, w}));
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kCommandHandler, nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kWindowHandler, nullptr);
}

}  // namespace pelbo
