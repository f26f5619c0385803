/*
 * Puts the program in the system tray. It exports a StatusNotifierItem with a dbusmenu menu on the
 * session bus and registers it with the watcher. A deprecated GtkStatusIcon stands in when there
 * is no bus, the export fails, no watcher runs, registration fails or the watcher vanishes. Every
 * menu item, in both the dbusmenu tree and the GTK menu, carries its id as object data. choose()
 * reads that id back for on_tray_menu. Clicks go to on_tray_click. shell_create_tray builds one
 * Tray for the run and registers it as the backend only when start succeeds.
 */
#include "shell/tray.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "core/debug_log.h"
#include "services/tray.h"
#include "services/update_commands.h"
#include "shell/gobject_ptr.h"
#include "shell/platform_error.h"

namespace pelbo {
namespace {

// These names follow the StatusNotifierItem protocol. kMenuPath is both the dbusmenu server's path
// and the value of the Menu property.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";

// Introspection for the one interface exported at kItemPath. on_property answers each property
// listed here, and gives the three icon names an empty string.
constexpr const char* kItemXml =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='WindowId' type='i' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='OverlayIconName' type='s' access='read'/>"
    "<property name='AttentionIconName' type='s' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<property name='Menu' type='o' access='read'/>"
    "<method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='SecondaryActivate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='Scroll'><arg name='delta' type='i' direction='in'/><arg name='orientation' type='s' direction='in'/></method>"
    "<signal name='NewTitle'/><signal name='NewIcon'/><signal name='NewToolTip'/>"
    "<signal name='NewStatus'><arg name='status' type='s'/></signal>"
    "</interface></node>";

class Tray final : public TrayBackend {
public:
    explicit Tray(App& app) : app_(app) {}

    // The steps run in order: bus, item export, menu, then either the fallback icon or the watcher
    // watch. A failed export drops the bus, so only the status icon is used. The menu is set
    // first, so either icon has one to pop up.
    bool start() {
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        log_platform_error(app_, "tray: session bus", error);
        if (bus_ && !export_item()) {
            g_clear_object(&bus_);
        }
        set_menu(build_tray_menu(!self_update_allowed()));
        if (!bus_) {
            show_status_icon(true);
            return status_icon_ != nullptr;
        }
        // Until a watcher shows up (and whenever it goes) the XEmbed icon stands in.
        g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                       on_watcher_vanished, this, nullptr);
        // True here means only that the item is exported; whether an icon shows depends on the
        // watcher callbacks.
        return true;
    }

    // Each call rebuilds both menus from the same items. The dbusmenu tree is rebuilt only when
    // the item is exported. The GTK menu is always rebuilt, because the status icon and
    // ContextMenu pop it up.
    void set_menu(const std::vector<TrayMenuItem>& items) override {
        if (server_) {
            DbusmenuMenuitem* root = dbusmenu_menuitem_new();
            for (const TrayMenuItem& item : items) dbusmenu_menuitem_child_append(root, dbus_item(item));
            dbusmenu_server_set_root(server_, root);
            g_object_unref(root);  // the server holds it
        }
        GtkWidget* menu = gtk_menu_new();
        for (const TrayMenuItem& item : items) gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_item(item));
        gtk_widget_show_all(menu);
        if (gtk_menu_) gtk_widget_destroy(gtk_menu_);
        // Sinking the floating reference makes the Tray the menu's owner. The menu therefore lives
        // unattached until the next set_menu destroys it.
        gtk_menu_ = GTK_WIDGET(g_object_ref_sink(menu));
    }

private:
    bool export_item() {
        GError* error = nullptr;
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kItemXml, &error);
        log_platform_error(app_, "tray: item interface", error);
        if (!info) return false;
        static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
        error = nullptr;
        // The user data is this Tray, so it must stay alive while the bus may call on_method or
        // on_property. shell_create_tray never frees it.
        const guint id = g_dbus_connection_register_object(bus_, kItemPath, info->interfaces[0], &vtable, this,
                                                           nullptr, &error);
        g_dbus_node_info_unref(info);
        log_platform_error(app_, "tray: item object", error);
        if (id == 0) return false;
        // Example: process 4242 gets org.kde.StatusNotifierItem-4242-1, the name later handed to
        // the watcher.
        item_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
        // With no callbacks, the result of owning the name is not awaited. Registration with the
        // watcher uses the name either way.
        g_bus_own_name_on_connection(bus_, item_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                     nullptr, nullptr);
        server_ = dbusmenu_server_new(kMenuPath);
        return true;
    }

    // An empty id marks a separator. Other items carry their id as object data, so one choose()
    // serves both menus.
    DbusmenuMenuitem* dbus_item(const TrayMenuItem& item) {
        DbusmenuMenuitem* mi = dbusmenu_menuitem_new();
        if (item.id.empty()) {
            dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
            return mi;
        }
        dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_LABEL, item.label.c_str());
        g_object_set_data_full(G_OBJECT(mi), "pelbo-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(mi, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                         G_CALLBACK(+[](DbusmenuMenuitem* m, guint, gpointer data) {
                             static_cast<Tray*>(data)->choose(G_OBJECT(m));
                         }),
                         this);
        return mi;
    }

    GtkWidget* gtk_item(const TrayMenuItem& item) {
        if (item.id.empty()) return gtk_separator_menu_item_new();
        GtkWidget* mi = gtk_menu_item_new_with_label(item.label.c_str());
        g_object_set_data_full(G_OBJECT(mi), "pelbo-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(mi, "activate", G_CALLBACK(+[](GtkMenuItem* m, gpointer data) {
                             static_cast<Tray*>(data)->choose(G_OBJECT(m));
                         }),
                         this);
        return mi;
    }

    // Items without stored data, such as separators, never reach on_tray_menu.
    void choose(GObject* item) {
        const char* id = static_cast<const char*>(g_object_get_data(item, "pelbo-id"));
        if (id) on_tray_menu(app_, id);
    }

    void popup_menu() {
        if (gtk_menu_) gtk_menu_popup_at_pointer(GTK_MENU(gtk_menu_), nullptr);
    }

    static GdkPixbuf* window_icon() {
        // The caller owns only the list, not the pixbufs, so freeing the list leaves the first
        // icon valid.
        GList* icons = gtk_window_get_default_icon_list();
        GdkPixbuf* first = icons ? GDK_PIXBUF(icons->data) : nullptr;
        g_list_free(icons);
        return first;  // owned by GTK
    }

    // The icon as the item's ARGB32 pixmaps, bytes in network order.
    static GVariant* icon_pixmaps() {
        GVariantBuilder pixmaps;
        g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
        GdkPixbuf* icon = window_icon();
        // Only 8-bit RGBA pixbufs are converted. Any other icon gives an empty pixmap array, and
        // since the icon names are empty too, the item has no picture.
        if (icon && gdk_pixbuf_get_n_channels(icon) == 4 && gdk_pixbuf_get_bits_per_sample(icon) == 8) {
            const int w = gdk_pixbuf_get_width(icon), h = gdk_pixbuf_get_height(icon);
            const int stride = gdk_pixbuf_get_rowstride(icon);
            const guint8* px = gdk_pixbuf_read_pixels(icon);
            std::vector<guint8> argb;
            argb.reserve(static_cast<size_t>(w) * h * 4);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // RGBA is reordered to ARGB. A pixel stored as 10,20,30,255 becomes
                    // 255,10,20,30, the big-endian bytes of one ARGB32 value. Rows step by the
                    // stride, so padding at each row's end is skipped.
                    const guint8* p = px + y * stride + x * 4;
                    argb.insert(argb.end(), {p[3], p[0], p[1], p[2]});
                }
            }
            // The fixed array copies argb, so the vector may go when this block ends.
            GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
            g_variant_builder_add(&pixmaps, "(ii@ay)", w, h, bytes);
        }
        return g_variant_builder_end(&pixmaps);
    }

    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                          GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
        auto* tray = static_cast<Tray*>(data);
        const std::string name(method);
        // The call is answered before acting, with an empty reply, since none of the four methods
        // returns a value.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // Activate counts as a released primary button, the same event the status icon's click
        // sends.
        if (name == "Activate") on_tray_click(tray->app_, TrayButton::Primary, TrayButtonState::Up);
        else if (name == "ContextMenu") tray->popup_menu();
        // A middle click and scrolling mean nothing here.
    }

    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                 GError**, gpointer) {
        const std::string name(property);
        const std::string tooltip(kTrayTooltip);
        if (name == "Category") return g_variant_new_string("ApplicationStatus");
        if (name == "Id") return g_variant_new_string(std::string(kTrayIdentifier).c_str());
        if (name == "Title") return g_variant_new_string(tooltip.c_str());
        if (name == "Status") return g_variant_new_string("Active");
        if (name == "WindowId") return g_variant_new_int32(0);
        if (name == "IconPixmap") return icon_pixmaps();
        if (name == "ToolTip") {
            GVariantBuilder none;
            g_variant_builder_init(&none, G_VARIANT_TYPE("a(iiay)"));
            // ToolTip holds an icon name, icon pixmaps, a title and a description; only the title
            // is filled.
            return g_variant_new("(sa(iiay)ss)", "", &none, tooltip.c_str(), "");
        }
        // With ItemIsMenu false, hosts send Activate for a primary click and ContextMenu for the
        // menu.
        if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (name == "Menu") return g_variant_new_object_path(kMenuPath);
        return g_variant_new_string("");  // the icon names: the pixmap is the picture
    }

    static void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer data) {
        auto* tray = static_cast<Tray*>(data);
        // The item is registered asynchronously by its well-known name with whichever process owns
        // the watcher name.
        g_dbus_connection_call(bus, owner, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", tray->item_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                               -1, nullptr, on_registered, tray);
    }

    static void on_registered(GObject* bus, GAsyncResult* result, gpointer data) {
        auto* tray = static_cast<Tray*>(data);
        GError* error = nullptr;
        GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (answer) g_variant_unref(answer);
        const bool registered = error == nullptr;
        log_platform_error(tray->app_, "tray: registering with the watcher", error);
        // A successful registration hides the status icon. A failed one shows it.
        tray->show_status_icon(!registered);
    }

    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
        // Losing the watcher brings back the status icon. A new watcher registers the item again
        // through on_watcher_appeared.
        static_cast<Tray*>(data)->show_status_icon(true);
    }

    // The icon is created on the first request to show it and kept afterwards. Later calls only
    // toggle its visibility, so hiding before it exists does nothing. GtkStatusIcon is deprecated
    // in GTK 3, so the warnings are suppressed.
    void show_status_icon(bool show) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (show && !status_icon_) {
            GdkPixbuf* icon = window_icon();
            status_icon_ = icon ? gtk_status_icon_new_from_pixbuf(icon) : gtk_status_icon_new();
            const std::string tooltip(kTrayTooltip);
            gtk_status_icon_set_name(status_icon_, std::string(kTrayIdentifier).c_str());
            gtk_status_icon_set_title(status_icon_, tooltip.c_str());
            gtk_status_icon_set_tooltip_text(status_icon_, tooltip.c_str());
            g_signal_connect(status_icon_, "button-release-event",
                             G_CALLBACK(+[](GtkStatusIcon*, GdkEventButton* event, gpointer data) -> gboolean {
                                 if (event->button == GDK_BUTTON_PRIMARY)
                                     on_tray_click(static_cast<Tray*>(data)->app_, TrayButton::Primary,
                                                   TrayButtonState::Up);
                                 // Returning FALSE lets other handlers still see the release.
                                 return FALSE;
                             }),
                             this);
            // popup-menu asks for the context menu and shows the same GTK menu that ContextMenu
            // pops up.
            g_signal_connect(status_icon_, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer data) {
                                 static_cast<Tray*>(data)->popup_menu();
                             }),
                             this);
        }
        if (status_icon_) gtk_status_icon_set_visible(status_icon_, show);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    App& app_;
    // Null when there is no session bus or the export failed; start() then relies on the status
    // icon alone.
    GDBusConnection* bus_ = nullptr;
    std::string item_name_;
    // Null unless the item was exported; set_menu then builds only the GTK menu.
    DbusmenuServer* server_ = nullptr;
    GtkWidget* gtk_menu_ = nullptr;
    GtkStatusIcon* status_icon_ = nullptr;
};

}  // namespace

void shell_create_tray(App& app) {
    // The static pointer makes this run once. A failed start leaves the pointer set, so later
    // calls do not retry, and no backend is registered.
    static Tray* tray = nullptr;  // for the whole run
    if (tray) return;
    tray = new Tray(app);
    if (!tray->start()) {
        debug_log(app, "트레이 아이콘을 만들지 못함");
        return;
    }
    set_tray_backend(tray);
}

}  // namespace pelbo
