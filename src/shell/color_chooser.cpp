#include "shell/color_chooser.h"

#include "shell/gobject_ptr.h"

namespace pelbo {
namespace {

// A finished request leaves the input's chooser attached in the web process
// until the input loses the focus, and an attached chooser only recolours
// on the next click instead of opening again. Taking the focus from the
// input ends it, so every click opens a chooser.
constexpr const char* kReleaseColorInput =
    "(() => { const el = document.activeElement;"
    " if (el instanceof HTMLInputElement && el.type === 'color') el.blur(); })();";

// One open chooser: the request it answers and its dialog. Freed when the
// dialog is destroyed, which happens once the request has finished.
struct ChooserSession {
    g_object_ptr<WebKitColorChooserRequest> request;
    WebKitWebView* view = nullptr;  // weak: cleared if the view goes first
    GtkWidget* dialog = nullptr;
    GdkRGBA initial{};
    gulong finished_handler = 0;
    bool done = false;
};

void forget_finished_handler(ChooserSession* s) {
    if (s->finished_handler) g_signal_handler_disconnect(s->request.get(), s->finished_handler);
    s->finished_handler = 0;
}

void close_session(ChooserSession* s) {
    if (s->done) return;
    s->done = true;
    forget_finished_handler(s);
    gtk_widget_destroy(s->dialog);  // frees the session through "destroy"
}

// Live preview: every colour picked in the dialog goes to the input at once,
// which fires its "input" event in the page.
void on_rgba_changed(GtkColorChooser* chooser, GParamSpec*, gpointer data) {
    auto* s = static_cast<ChooserSession*>(data);
    if (s->done) return;
    GdkRGBA rgba;
    gtk_color_chooser_get_rgba(chooser, &rgba);
    rgba.alpha = 1.0;
    webkit_color_chooser_request_set_rgba(s->request.get(), &rgba);
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* s = static_cast<ChooserSession*>(data);
    if (s->done) return;
    if (response == GTK_RESPONSE_OK) {
        on_rgba_changed(GTK_COLOR_CHOOSER(dialog), nullptr, s);
    } else {
        // Closed without choosing: the input goes back to where it started.
        webkit_color_chooser_request_set_rgba(s->request.get(), &s->initial);
    }
    // Finishing emits "finished", which must not close the session twice.
    forget_finished_handler(s);
    webkit_color_chooser_request_finish(s->request.get());
    if (s->view)
        webkit_web_view_evaluate_javascript(s->view, kReleaseColorInput, -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    close_session(s);
}

// The page ended the request itself (the input lost the focus or went away).
void on_request_finished(WebKitColorChooserRequest*, gpointer data) {
    close_session(static_cast<ChooserSession*>(data));
}

void on_dialog_destroy(GtkWidget*, gpointer data) {
    auto* s = static_cast<ChooserSession*>(data);
    if (!s->done) {
        // Destroyed from outside (its parent went away): end the request too.
        forget_finished_handler(s);
        webkit_color_chooser_request_finish(s->request.get());
    }
    if (s->view) g_object_remove_weak_pointer(G_OBJECT(s->view), reinterpret_cast<gpointer*>(&s->view));
    delete s;
}

gboolean on_run_color_chooser(WebKitWebView* view, WebKitColorChooserRequest* request, gpointer data) {
    GtkWindow* parent = GTK_WINDOW(data);
    auto* s = new ChooserSession();
    s->request = g_object_ptr<WebKitColorChooserRequest>::share(request);
    s->view = view;
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&s->view));
    webkit_color_chooser_request_get_rgba(request, &s->initial);

    s->dialog = gtk_color_chooser_dialog_new("원하는 색 고르기", parent);
    GtkWindow* dialog = GTK_WINDOW(s->dialog);
    // The docked window is always on top: a plain transient dialog could open
    // behind it, so the dialog keeps above as well.
    gtk_window_set_keep_above(dialog, TRUE);
    gtk_window_set_position(dialog, GTK_WIN_POS_MOUSE);
    gtk_window_set_skip_taskbar_hint(dialog, TRUE);
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(s->dialog), FALSE);
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(s->dialog), &s->initial);

    connect_signal(s->dialog, "notify::rgba", G_CALLBACK(on_rgba_changed), s);
    connect_signal(s->dialog, "response", G_CALLBACK(on_response), s);
    connect_signal(s->dialog, "destroy", G_CALLBACK(on_dialog_destroy), s);
    s->finished_handler = connect_signal(request, "finished", G_CALLBACK(on_request_finished), s);

    gtk_window_present(dialog);
    return TRUE;
}

}  // namespace

void attach_color_chooser(WebKitWebView* view, GtkWindow* window) {
    connect_signal(view, "run-color-chooser", G_CALLBACK(on_run_color_chooser), window);
}

}  // namespace pelbo
