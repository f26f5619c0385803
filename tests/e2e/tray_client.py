"""Calls the program's tray item over the session bus of
DBUS_SESSION_BUS_ADDRESS as a desktop's tray does, and prints the answer as
JSON. Usage: tray_client.py NAME owned | prop P | activate | menu | click ID"""
import json
import sys

from gi.repository import Gio, GLib

ITEM = "/StatusNotifierItem"


def call(bus, name, path, iface, method, args):
    answer = bus.call_sync(name, path, iface, method, args, None, Gio.DBusCallFlags.NONE, 10000, None)
    return answer.unpack() if answer is not None else None


def prop(bus, name, key):
    return call(bus, name, ITEM, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", key)))[0]


def main(name, what, *rest):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    if what == "owned":
        out = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                   GLib.Variant("(s)", (name,)))[0]
    elif what == "prop":
        out = prop(bus, name, rest[0])
    elif what == "activate":
        out = call(bus, name, ITEM, "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (0, 0)))
    elif what == "menu":
        _, layout = call(bus, name, prop(bus, name, "Menu"), "com.canonical.dbusmenu", "GetLayout",
                         GLib.Variant("(iias)", (0, -1, [])))
        out = [[item_id, "-" if props.get("type") == "separator" else props.get("label")]
               for item_id, props, _ in layout[2]]
    elif what == "click":
        out = call(bus, name, prop(bus, name, "Menu"), "com.canonical.dbusmenu", "Event",
                   GLib.Variant("(isvu)", (int(rest[0]), "clicked", GLib.Variant("i", 0), 0)))
    else:
        raise SystemExit(f"unknown request {what}")
    print(json.dumps(out, ensure_ascii=False, default=list))


if __name__ == "__main__":
    main(*sys.argv[1:])
