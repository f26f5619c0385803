// The clipboard's picture, read through GTK: the web view gives a page's
// paste event no picture data at all.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/gtk_shell.h"

namespace pelbo {
namespace {

using Done = std::function<void(std::optional<ClipboardImage>)>;

// Allocated on the heap for each read and passed through GTK's callback data. Each callback takes
// it back in a unique_ptr, and on_targets releases it only to hand it on to the contents request.
struct Request {
    Done done;
    std::string type;
};

// The order a picture is taken in when several types are offered.
int type_rank(const std::string& type) {
    // With image/bmp and image/png offered, png (0) beats bmp (2); other image types rank 3, and
    // among equal ranks the first one seen stays.
    if (type == "image/png") return 0;
    if (type == "image/jpeg") return 1;
    if (type == "image/bmp") return 2;
    return 3;
}

void on_contents(GtkClipboard*, GtkSelectionData* data, gpointer p) {
    std::unique_ptr<Request> request(static_cast<Request*>(p));
    // A null selection or a length of zero or less gives no picture.
    const gint length = data ? gtk_selection_data_get_length(data) : -1;
    if (length <= 0) {
        request->done(std::nullopt);
        return;
    }
    const guchar* bytes = gtk_selection_data_get_data(data);
    request->done(ClipboardImage{request->type, std::vector<uint8_t>(bytes, bytes + length)});
}

void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer p) {
    std::unique_ptr<Request> request(static_cast<Request*>(p));
    GdkAtom best = GDK_NONE;
    std::string best_type;
    for (gint i = 0; i < count; ++i) {
        gchar* name = gdk_atom_name(atoms[i]);
        const std::string type = name ? name : "";
        g_free(name);
        // Only targets whose names start with "image/" are candidates; rfind at position 0 is a
        // prefix test.
        if (type.rfind("image/", 0) != 0) continue;
        if (best == GDK_NONE || type_rank(type) < type_rank(best_type)) {
            best = atoms[i];
            best_type = type;
        }
    }
    if (best == GDK_NONE) {
        request->done(std::nullopt);
        return;
    }
    request->type = best_type;
    gtk_clipboard_request_contents(clipboard, best, on_contents, request.release());
}

}  // namespace

void GtkShell::read_clipboard_image(Done done) {
    apply_on_main([done = std::move(done)]() mutable {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_request_targets(clipboard, on_targets, new Request{std::move(done), {}});
    });
}

}  // namespace pelbo
