"""Starts a desktop entry the way a desktop's session does at login (GIO's
desktop-entry launcher: Exec unquoted by the Desktop Entry rules) and prints
the started process's id."""
import sys

from gi.repository import Gio, GLib

info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
if info is None:
    raise SystemExit("not a desktop entry")
started = []
info.launch_uris_as_manager([], None, GLib.SpawnFlags.SEARCH_PATH, None, None,
                            lambda app, pid, *rest: started.append(pid), None)
print(started[0] if started else "")
