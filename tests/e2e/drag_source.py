"""Another application's window that drags files: the paths on the command line, offered
as a URI list, the way file managers offer them. Prints "ready" once its window is on
screen, and then, for a drag, "begun", "cancelled <reason>" when no window took the files,
and "ended" when the drag is over."""

import sys

import gi

gi.require_version("Gdk", "4.0")
gi.require_version("Gtk", "4.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402


def say(text):
    print(text, flush=True)


def main(paths):
    uris = "".join(Gio.File.new_for_path(p).get_uri() + "\r\n" for p in paths).encode()
    window = Gtk.Window(title="Drag source")
    window.set_default_size(200, 150)
    label = Gtk.Label(label="files")
    window.set_child(label)

    source = Gtk.DragSource(actions=Gdk.DragAction.COPY)
    source.connect("prepare", lambda *_: Gdk.ContentProvider.new_for_bytes(
        "text/uri-list", GLib.Bytes.new(uris)))
    source.connect("drag-begin", lambda *_: say("begun"))

    def cancelled(_source, _drag, reason):
        say(f"cancelled {int(reason)}")
        return False

    source.connect("drag-cancel", cancelled)
    source.connect("drag-end", lambda *_: say("ended"))
    label.add_controller(source)

    loop = GLib.MainLoop()
    window.connect("map", lambda *_: say("ready"))
    window.connect("close-request", lambda *_: loop.quit())
    window.present()
    loop.run()


if __name__ == "__main__":
    main(sys.argv[1:])
