/* The reference for importing a picture: GdkPixbuf decodes the file, scales it
 * bilinearly to fit 1400 x 1400 and encodes it (JPEG at quality 75 for a .jpg,
 * else PNG) to a file, as the program does, with nothing around it.
 *
 *     image_import_bare <in> <out> [jpeg|png]
 * prints the wall time in milliseconds from reading to the written file. */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    const int jpeg = argc < 4 || strcmp(argv[3], "png") != 0;
    const double start = now_ms();
    gchar *data = NULL;
    gsize size = 0;
    if (!g_file_get_contents(argv[1], &data, &size, NULL)) return 1;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    if (!gdk_pixbuf_loader_write(loader, (const guchar *)data, size, NULL) || !gdk_pixbuf_loader_close(loader, NULL))
        return 1;
    GdkPixbuf *picture = gdk_pixbuf_loader_get_pixbuf(loader);
    const int w = gdk_pixbuf_get_width(picture), h = gdk_pixbuf_get_height(picture);
    const double r = fmin(1400.0 / w, 1400.0 / h);
    GdkPixbuf *scaled = r < 1 ? gdk_pixbuf_scale_simple(picture, (int)lround(w * r), (int)lround(h * r),
                                                        GDK_INTERP_BILINEAR)
                              : g_object_ref(picture);
    gchar *out = NULL;
    gsize out_size = 0;
    const gboolean ok = jpeg ? gdk_pixbuf_save_to_buffer(scaled, &out, &out_size, "jpeg", NULL, "quality", "75", NULL)
                             : gdk_pixbuf_save_to_buffer(scaled, &out, &out_size, "png", NULL, "compression", "6", NULL);
    if (!ok || !g_file_set_contents(argv[2], out, (gssize)out_size, NULL)) return 1;
    printf("%.3f\n", now_ms() - start);
    g_free(out);
    g_object_unref(scaled);
    g_object_unref(loader);
    g_free(data);
    return 0;
}
