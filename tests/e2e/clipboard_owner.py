"""Another application that has copied a text (the first argument) to the clipboard and
keeps it there until it is stopped. Prints "ready" once it owns the clipboard."""

import sys

import gi

gi.require_version("Gdk", "4.0")
gi.require_version("Gtk", "4.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main(text):
    Gtk.init()
    clipboard = Gdk.Display.get_default().get_clipboard()
    clipboard.set(text)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main(sys.argv[1])
