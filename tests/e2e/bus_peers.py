"""Small session-bus peers for the end-to-end tests, one per process.

  bus_peers.py file-manager LOG    owns org.freedesktop.FileManager1 and records every
                                   ShowItems call as a JSON line in LOG
  bus_peers.py launcher-watch LOG  records every com.canonical.Unity.LauncherEntry Update
                                   signal as a JSON line in LOG

Each prints "ready" on standard output once it is on the bus. It runs until it is
terminated. The bus is the one in DBUS_SESSION_BUS_ADDRESS.
"""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib


def plain(value):
    """D-Bus values as plain JSON values."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32,
                          dbus.UInt64, dbus.Byte)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, dbus.Signature)):
        return str(value)
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    return value


class Log:
    def __init__(self, path):
        self.path = path

    def write(self, record):
        with open(self.path, "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")


class FileManager(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/FileManager1")
        self.log = log

    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):  # noqa: N802 (the interface's name)
        self.log.write({"method": "ShowItems", "uris": plain(uris), "startup_id": str(startup_id)})

    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowFolders(self, uris, startup_id):  # noqa: N802
        self.log.write({"method": "ShowFolders", "uris": plain(uris),
                        "startup_id": str(startup_id)})


def main():
    mode, log_path = sys.argv[1], sys.argv[2]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    log = Log(log_path)
    keep = []
    if mode == "file-manager":
        keep.append(dbus.service.BusName("org.freedesktop.FileManager1", bus))
        keep.append(FileManager(bus, log))
    elif mode == "launcher-watch":
        def on_update(app_uri, properties, path=None, sender=None):
            log.write({"app_uri": str(app_uri), "properties": plain(properties),
                       "path": str(path), "sender": str(sender)})

        bus.add_signal_receiver(on_update, signal_name="Update",
                                dbus_interface="com.canonical.Unity.LauncherEntry",
                                path_keyword="path", sender_keyword="sender")
        # A round trip to the bus daemon makes sure the match rule is in place.
        bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus").GetId(
            dbus_interface="org.freedesktop.DBus")
    else:
        sys.exit(f"unknown mode {mode}")
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
