"""A GTK program that owns an X selection and offers each given target with
the bytes of a file, as a browser or a GTK editor offers a copied text.

    clip_source.py <clipboard|primary> <target> <file> [<target> <file> ...]

It prints one line once it owns the selection and runs until it is ended."""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main():
    selection = Gdk.Atom.intern("CLIPBOARD" if sys.argv[1] == "clipboard" else "PRIMARY", False)
    offers = []
    for target, path in zip(sys.argv[2::2], sys.argv[3::2]):
        with open(path, "rb") as f:
            offers.append((Gdk.Atom.intern(target, False), f.read()))

    window = Gtk.Invisible()
    window.realize()
    for i, (atom, _) in enumerate(offers):
        Gtk.selection_add_target(window, selection, atom, i)

    def give(widget, data, info, time):
        atom, payload = offers[info]
        data.set(atom, 8, payload)

    window.connect("selection-get", give)
    window.connect("selection-clear-event", lambda *args: Gtk.main_quit())
    if not Gtk.selection_owner_set(window, selection, Gdk.CURRENT_TIME):
        sys.exit(1)
    print("owner", flush=True)
    Gtk.main()


if __name__ == "__main__":
    main()
