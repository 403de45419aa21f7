#!/usr/bin/python3
"""Prints, as JSON, the texts of the application's windows as the accessibility bus shows
them: {window title: [text of every label, in tree order]}; buttons appear as "[label]",
and a text with a selection once more as "selected:text". Run on the desktop's session bus
(its environment); argument: the application's name on that bus."""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def texts(node, out, depth=0):
    if depth > 40 or node is None:
        return
    try:
        role = node.get_role()
        name = node.get_name() or ""
    except Exception:  # a node that went away meanwhile
        return
    if role in (Atspi.Role.LABEL, Atspi.Role.STATIC, Atspi.Role.LINK, Atspi.Role.TEXT) and name:
        out.append(name)
        try:
            if Atspi.Text.get_n_selections(node) > 0:
                out.append("selected:" + name)
        except Exception:  # no text interface
            pass
    elif role == Atspi.Role.PUSH_BUTTON and name:
        out.append("[" + name + "]")
    try:
        children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except Exception:
        return
    for child in children:
        texts(child, out, depth + 1)


def main():
    wanted = sys.argv[1].lower()
    desktop = Atspi.get_desktop(0)
    found = {}
    # Any node may go away while it is read (a menu that closed); such a node is skipped,
    # the rest is still reported.
    for i in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(i)
            if app is None or (app.get_name() or "").lower() != wanted:
                continue
            count = app.get_child_count()
        except Exception:
            continue
        for j in range(count):
            try:
                window = app.get_child_at_index(j)
                title = window.get_name() or ""
            except Exception:
                continue
            out = []
            texts(window, out)
            found[title] = out
    print(json.dumps(found))


if __name__ == "__main__":
    main()
