"""The demo's network inside its private network namespace: bringing it up, cutting it and
restoring it.

The app learns that the network is gone the way it would on a real machine: the only
interface goes down, the system's network monitor reports no network, pages get an
`offline` event, and requests to the service fail. The system's network monitor counts a
network as available only while a default route exists, so bringing up adds one (over the
loopback interface: every name of the demo resolves to 127.0.0.1). Only ever call these
inside the namespace."""

import subprocess


def _ip(*args):
    subprocess.run(["ip", *args], check=False, timeout=10, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def bring_up():
    """The loopback interface up, with the non-loopback address GLib's resolver needs
    (see tests/support/namespaces.sh) and a default route."""
    _ip("link", "set", "lo", "up")
    _ip("addr", "replace", "192.0.2.1/32", "dev", "lo")
    _ip("route", "replace", "default", "dev", "lo")


def cut():
    _ip("link", "set", "lo", "down")


def restore():
    bring_up()


def remove_default_route():
    _ip("route", "del", "default", "dev", "lo")
