/*
 * The bare reference for the start-up and memory benchmarks: one GTK window
 * with one WebKitGTK web view showing one page served from memory through a
 * custom scheme, nothing else. The page is as many bytes as the program's
 * main page (given on the command line), so both pay the same transfer and
 * parse; most of it is hidden, as most of the main page is until a panel opens.
 *
 *   bare_webview [--bytes N] [--width W] [--height H] [--related N] [--related-bytes N]
 *                [--shm-renderer] [--no-acceleration] [--follow-pointer span|move]
 *
 * --related N opens N more windows of 260 x 240 with a web view each, related
 * to the first view (so all share its web process), on a smaller page of
 * --related-bytes; each SIGUSR1 opens one more, with the role "extra". These
 * are the reference for the floating notes (bench/notes_bench.py).
 *
 * The window's role is "main" so the end-to-end probe finds its view the same
 * way it finds the program's. The first paint is read by the harness from the
 * page's own paint timing; this program reports nothing itself.
 *
 * --follow-pointer span|move makes the program do, every 16 ms from its main
 * loop, the window work of the program's pointer gestures: "span" sets the
 * first window's height to reach the pointer (as the panel's length grip
 * does), "move" moves the first related window with the pointer (as a
 * peeled tab's card moves). The reference for bench/gesture_bench.py.
 *
 * It runs WebKit as it comes: default renderer and settings, none of the
 * program's memory measures (CPU painting, shared web process, cache model,
 * memory-pressure settings). Whatever the program changes in how WebKit
 * runs then shows in the comparison instead of being copied into the
 * reference. For looking into such choices, --shm-renderer paints through
 * shared memory (WEBKIT_DISABLE_DMABUF_RENDERER=1) and --no-acceleration
 * turns hardware acceleration off.
 */
#define _POSIX_C_SOURCE 200809L /* setenv */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

#define SCHEME "bench"

static GBytes *page_bytes;
static GBytes *related_bytes;
static WebKitWebView *first_view;
static int related_count;
static GtkWidget *first_window;
static GtkWidget *first_related;
static const char *follow_mode;
static long first_width;

static GBytes *build_page(size_t want) {
    static const char head[] =
        "<!DOCTYPE html>\n<html lang=\"ko\">\n<head>\n<meta charset=\"utf-8\">\n<title>bare</title>\n"
        "<style>body{margin:0;font:13px sans-serif;background:#fff}</style>\n</head>\n<body>\n"
        "<p>펠보 — 가장자리에 두는 메모</p>\n<div hidden>\n";
    static const char tail[] = "</div>\n</body>\n</html>\n";
    static const char unit[] = "<p>가나다라마바사 아자차카타파하 The quick brown fox 0123456789.</p>\n";
    GString *page = g_string_new(head);
    while (page->len + strlen(unit) + strlen(tail) <= want) g_string_append(page, unit);
    /* Whole units only (never half a UTF-8 sequence), then spaces to the size;
       a size below the fixed frame gives just the frame. */
    while (page->len + strlen(tail) < want) g_string_append_c(page, ' ');
    g_string_append(page, tail);
    gsize len = page->len;
    return g_bytes_new_take(g_string_free(page, FALSE), len);
}

static void on_request(WebKitURISchemeRequest *request, gpointer data) {
    (void)data;
    const char *path = webkit_uri_scheme_request_get_path(request);
    GBytes *bytes = path && strcmp(path, "/related.html") == 0 ? related_bytes : page_bytes;
    GInputStream *stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse *response =
        webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(bytes));
    webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

static long parse_number(const char *text, long fallback) {
    char *end = NULL;
    long v = text ? strtol(text, &end, 10) : 0;
    return (text && end != text && *end == '\0' && v > 0) ? v : fallback;
}

static void open_related(const char *role) {
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    char title[32];
    g_snprintf(title, sizeof title, "related %d", ++related_count);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_role(GTK_WINDOW(window), role);
    gtk_window_set_default_size(GTK_WINDOW(window), 260, 240);
    gtk_window_move(GTK_WINDOW(window), 300 + 26 * related_count, 200 + 26 * related_count);
    GtkWidget *view = webkit_web_view_new_with_related_view(first_view);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), SCHEME "://localhost/related.html");
    gtk_widget_show_all(window);
    if (!first_related) first_related = window;
}

static gboolean on_follow(gpointer data) {
    (void)data;
    GdkDevice *pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, NULL, &x, &y);
    if (strcmp(follow_mode, "span") == 0) {
        int top = 0;
        gtk_window_get_position(GTK_WINDOW(first_window), NULL, &top);
        gtk_window_resize(GTK_WINDOW(first_window), (int)first_width, y - top > 300 ? y - top : 300);
    } else if (first_related) {
        gtk_window_move(GTK_WINDOW(first_related), x - 240, y - 19);
    }
    return G_SOURCE_CONTINUE;
}

static gboolean on_usr1(gpointer data) {
    (void)data;
    open_related("extra");
    return G_SOURCE_CONTINUE;
}

int main(int argc, char **argv) {
    long bytes = 64 * 1024, width = 360, height = 460, related = 0, related_size = 16 * 1024;
    gboolean shm_renderer = FALSE, no_acceleration = FALSE;
    for (int i = 1; i < argc; ++i) {
        const char *next = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(argv[i], "--bytes") == 0) bytes = parse_number(next, bytes), ++i;
        else if (strcmp(argv[i], "--width") == 0) width = parse_number(next, width), ++i;
        else if (strcmp(argv[i], "--height") == 0) height = parse_number(next, height), ++i;
        else if (strcmp(argv[i], "--related") == 0) related = next ? strtol(next, NULL, 10) : 0, ++i;
        else if (strcmp(argv[i], "--related-bytes") == 0) related_size = parse_number(next, related_size), ++i;
        else if (strcmp(argv[i], "--shm-renderer") == 0) shm_renderer = TRUE;
        else if (strcmp(argv[i], "--no-acceleration") == 0) no_acceleration = TRUE;
        else if (strcmp(argv[i], "--follow-pointer") == 0 && next &&
                 (strcmp(next, "span") == 0 || strcmp(next, "move") == 0))
            follow_mode = next, ++i;
        else {
            g_printerr("usage: %s [--bytes N] [--width W] [--height H] [--related N] [--related-bytes N] "
                       "[--shm-renderer] [--no-acceleration] [--follow-pointer span|move]\n", argv[0]);
            return 2;
        }
    }
    if (shm_renderer) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    gtk_init(&argc, &argv);
    page_bytes = build_page((size_t)bytes);
    related_bytes = build_page((size_t)related_size);

    WebKitWebContext *context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, SCHEME, on_request, NULL, NULL);
    WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare");
    gtk_window_set_role(GTK_WINDOW(window), "main");
    gtk_window_set_default_size(GTK_WINDOW(window), (int)width, (int)height);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    WebKitWebView *view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    if (no_acceleration) {
        WebKitSettings *settings = webkit_web_view_get_settings(view);
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, SCHEME "://localhost/index.html");
    gtk_widget_show_all(window);
    first_view = view;
    first_window = window;
    first_width = width;
    for (long i = 0; i < related; ++i) open_related("related");
    if (follow_mode) g_timeout_add(16, on_follow, NULL);
    g_unix_signal_add(SIGUSR1, on_usr1, NULL);
    gtk_main();
    g_bytes_unref(page_bytes);
    g_bytes_unref(related_bytes);
    return 0;
}
