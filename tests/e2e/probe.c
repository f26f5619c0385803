/*
 * Test-side probe, preloaded into the program by the end-to-end harness
 * (LD_PRELOAD, with PELBO_PROBE_SOCKET naming a Unix socket). It lets the
 * tests list the program's windows and evaluate JavaScript in a window's web
 * view, on the GTK main thread. It does nothing when the variable is unset.
 *
 * Protocol, one request per connection:
 *   "WINDOWS\n"                      -> JSON array of {label, xid, visible, uri}
 *   "EVAL <label> <len>\n<body>"     -> the JSON result of the async function body
 *   "INIT <label> <len>\n<script>"   -> adds a document-start script to the window's
 *                                      web view and reloads its page
 *   "CONSOLE <label>\n"              -> the window's console messages go to standard
 *                                      output from then on (WebKit's own form of them)
 *   "HIDE <label>\n"                 -> hides the window behind the program's back
 * The answer is "OK <len>\n<json>" or "ERR <len>\n<text>".
 */
#define _GNU_SOURCE
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

typedef struct {
    GMutex lock;
    GCond done;
    gboolean finished;
    gboolean ok;
    gboolean init;
    gboolean console;
    gboolean hide;
    char *label;
    char *body;
    GString *answer;
} Job;

static WebKitWebView *find_view(GtkWidget *widget) {
    if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
    if (GTK_IS_BIN(widget)) {
        GtkWidget *child = gtk_bin_get_child(GTK_BIN(widget));
        return child ? find_view(child) : NULL;
    }
    return NULL;
}

static void finish(Job *job, gboolean ok, const char *text) {
    g_mutex_lock(&job->lock);
    job->ok = ok;
    g_string_assign(job->answer, text ? text : "null");
    job->finished = TRUE;
    g_cond_signal(&job->done);
    g_mutex_unlock(&job->lock);
}

static void eval_done(GObject *source, GAsyncResult *result, gpointer data) {
    Job *job = data;
    GError *error = NULL;
    JSCValue *value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        finish(job, FALSE, error ? error->message : "evaluation failed");
        g_clear_error(&error);
        return;
    }
    char *text = jsc_value_is_undefined(value) ? g_strdup("null") : jsc_value_to_json(value, 0);
    finish(job, TRUE, text ? text : "null");
    g_free(text);
    g_object_unref(value);
}

static gboolean run_job(gpointer data) {
    Job *job = data;
    GList *tops = gtk_window_list_toplevels();
    if (!job->label) {
        GString *out = g_string_new("[");
        gboolean first = TRUE;
        for (GList *l = tops; l; l = l->next) {
            GtkWindow *window = GTK_WINDOW(l->data);
            const char *role = gtk_window_get_role(window);
            WebKitWebView *view = find_view(GTK_WIDGET(window));
            if (!role || !view) continue;
            GdkWindow *gdk = gtk_widget_get_window(GTK_WIDGET(window));
            unsigned long xid = (gdk && GDK_IS_X11_WINDOW(gdk)) ? gdk_x11_window_get_xid(gdk) : 0;
            const char *uri = webkit_web_view_get_uri(view);
            char *role_json = g_strescape(role, NULL);
            char *uri_json = g_strescape(uri ? uri : "", NULL);
            g_string_append_printf(out, "%s{\"label\":\"%s\",\"xid\":%lu,\"visible\":%s,\"uri\":\"%s\"}",
                                   first ? "" : ",", role_json, xid,
                                   gtk_widget_get_visible(GTK_WIDGET(window)) ? "true" : "false", uri_json);
            g_free(role_json);
            g_free(uri_json);
            first = FALSE;
        }
        g_string_append(out, "]");
        finish(job, TRUE, out->str);
        g_string_free(out, TRUE);
        g_list_free(tops);
        return G_SOURCE_REMOVE;
    }
    WebKitWebView *target = NULL;
    GtkWidget *window = NULL;
    for (GList *l = tops; l; l = l->next) {
        const char *role = gtk_window_get_role(GTK_WINDOW(l->data));
        if (role && strcmp(role, job->label) == 0) {
            window = GTK_WIDGET(l->data);
            target = find_view(window);
        }
    }
    g_list_free(tops);
    if (!target) {
        finish(job, FALSE, "no such window");
        return G_SOURCE_REMOVE;
    }
    if (job->console) {
        webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(target), TRUE);
        finish(job, TRUE, "null");
        return G_SOURCE_REMOVE;
    }
    if (job->hide) {
        gtk_widget_hide(window);
        finish(job, TRUE, "null");
        return G_SOURCE_REMOVE;
    }
    if (job->init) {
        WebKitUserContentManager *content = webkit_web_view_get_user_content_manager(target);
        WebKitUserScript *script = webkit_user_script_new(job->body, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        webkit_web_view_reload(target);
        finish(job, TRUE, "null");
        return G_SOURCE_REMOVE;
    }
    webkit_web_view_call_async_javascript_function(target, job->body, -1, NULL, NULL, NULL, NULL, eval_done, job);
    return G_SOURCE_REMOVE;
}

static gboolean read_exact(int fd, char *buf, size_t len) {
    size_t got = 0;
    while (got < len) {
        ssize_t n = read(fd, buf + got, len - got);
        if (n <= 0) return FALSE;
        got += (size_t)n;
    }
    return TRUE;
}

static char *read_line(int fd) {
    GString *line = g_string_new(NULL);
    char c;
    while (read(fd, &c, 1) == 1) {
        if (c == '\n') return g_string_free(line, FALSE);
        g_string_append_c(line, c);
    }
    g_string_free(line, TRUE);
    return NULL;
}

static gpointer serve(gpointer data) {
    int client = GPOINTER_TO_INT(data);
    char *header = read_line(client);
    if (!header) {
        close(client);
        return NULL;
    }
    Job *job = g_new0(Job, 1);
    g_mutex_init(&job->lock);
    g_cond_init(&job->done);
    job->answer = g_string_new(NULL);
    job->init = strncmp(header, "INIT ", 5) == 0;
    job->console = strncmp(header, "CONSOLE ", 8) == 0;
    job->hide = strncmp(header, "HIDE ", 5) == 0;
    if (job->console) {
        job->label = g_strndup(header + 8, 255);
    } else if (job->hide) {
        job->label = g_strndup(header + 5, 255);
    } else if (strncmp(header, "EVAL ", 5) == 0 || job->init) {
        char label[256];
        size_t len = 0;
        if (sscanf(header + 5, "%255s %zu", label, &len) == 2) {
            job->label = g_strdup(label);
            job->body = g_malloc0(len + 1);
            if (!read_exact(client, job->body, len)) len = 0;
        }
    }
    g_free(header);
    /* Always queued: invoking on a context nobody owns yet would run GTK here. */
    g_idle_add_full(G_PRIORITY_DEFAULT, run_job, job, NULL);
    gint64 deadline = g_get_monotonic_time() + 25 * G_TIME_SPAN_SECOND;
    g_mutex_lock(&job->lock);
    while (!job->finished && g_cond_wait_until(&job->done, &job->lock, deadline)) {
    }
    gboolean finished = job->finished;
    char head[64];
    const char *text = finished ? job->answer->str : "evaluation did not finish";
    size_t len = strlen(text);
    int n = snprintf(head, sizeof head, "%s %zu\n", finished && job->ok ? "OK" : "ERR", len);
    if (write(client, head, (size_t)n) < 0 || write(client, text, len) < 0) {
        /* the test went away */
    }
    g_mutex_unlock(&job->lock);
    close(client);
    /* A job that never finished stays allocated: its callback may still come. */
    if (finished) {
        g_free(job->label);
        g_free(job->body);
        g_string_free(job->answer, TRUE);
        g_free(job);
    }
    return NULL;
}

static gpointer listen_thread(gpointer data) {
    int server = GPOINTER_TO_INT(data);
    for (;;) {
        int client = accept(server, NULL, NULL);
        if (client < 0) continue;
        g_thread_unref(g_thread_new("probe-client", serve, GINT_TO_POINTER(client)));
    }
    return NULL;
}

/* The probe's own variables, kept for a program that restarts itself (an
   update install execs the new executable): it gets the probe again, while
   the web processes, started otherwise, still do not. */
static char *probe_socket_var;
static char *probe_preload_var;

/* execv from a forked child: no allocation, the new environment is built in
   a static array. */
int execv(const char *path, char *const argv[]) {
    static char *env[4096];
    size_t n = 0;
    extern char **environ;
    for (char **e = environ; *e && n < 4093; ++e) env[n++] = *e;
    if (probe_socket_var) env[n++] = probe_socket_var;
    if (probe_preload_var) env[n++] = probe_preload_var;
    env[n] = NULL;
    return execve(path, argv, env);
}

__attribute__((constructor)) static void probe_start(void) {
    const char *path = getenv("PELBO_PROBE_SOCKET");
    if (!path || !*path) return;
    char *own = strdup(path);
    const char *preload = getenv("LD_PRELOAD");
    probe_socket_var = g_strconcat("PELBO_PROBE_SOCKET=", path, NULL);
    if (preload) probe_preload_var = g_strconcat("LD_PRELOAD=", preload, NULL);
    /* Child processes (the web processes) must not start a probe of their own. */
    unsetenv("PELBO_PROBE_SOCKET");
    unsetenv("LD_PRELOAD");
    int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr = {.sun_family = AF_UNIX};
    strncpy(addr.sun_path, own, sizeof addr.sun_path - 1);
    unlink(own);
    if (server < 0 || bind(server, (struct sockaddr *)&addr, sizeof addr) != 0 || listen(server, 8) != 0) {
        fprintf(stderr, "probe: cannot listen on %s\n", own);
        free(own);
        return;
    }
    free(own);
    g_thread_unref(g_thread_new("probe", listen_thread, GINT_TO_POINTER(server)));
}
