// The tray icon. A StatusNotifierItem on the session bus (what KDE, XFCE,
// GNOME's AppIndicator extension and others show), served over GDBus with its
// menu over com.canonical.dbusmenu by libdbusmenu-glib: its Activate method is
// the primary click. While no StatusNotifierWatcher is on the bus the icon is
// a GtkStatusIcon in the XEmbed tray instead, and it moves over when one appears.
#pragma once

namespace pelbo {

struct App;

// Creates the icon with the tray menu and installs it for menu rebuilds.
// Main thread; a failure leaves the program without a tray icon.
void shell_create_tray(App& app);

}  // namespace pelbo
