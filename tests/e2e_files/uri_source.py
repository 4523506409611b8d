#!/usr/bin/python3
"""A second program for the end-to-end test: a small GTK window with one button that can be
dragged, offering text/uri-list the way a file manager does (copy or move, the receiver picks).

Usage: uri_source.py URI_FILE X Y
URI_FILE holds the URIs to offer, one a line. The window is put at X, Y on the screen. When the
drag ends it prints one line: "drag-end ACTION" with the action the receiver chose, and
"drag-data-delete" before it if the receiver asked for a move (the dropped files would be gone).
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main():
    with open(sys.argv[1], "rb") as f:
        uris = [line.rstrip(b"\r\n") for line in f if line.strip()]
    x, y = int(sys.argv[2]), int(sys.argv[3])
    payload = b"".join(uri + b"\r\n" for uri in uris)

    window = Gtk.Window(title="uri source")
    window.set_default_size(240, 120)
    window.move(x, y)
    button = Gtk.Button(label="Drag these files")
    button.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                           [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                           Gdk.DragAction.COPY | Gdk.DragAction.MOVE)

    def data_get(widget, context, selection, info, time):
        selection.set(selection.get_target(), 8, payload)

    def data_delete(widget, context):
        print("drag-data-delete", flush=True)

    def drag_end(widget, context):
        action = int(context.get_selected_action())
        names = {int(Gdk.DragAction.COPY): "copy", int(Gdk.DragAction.MOVE): "move"}
        print("drag-end " + names.get(action, str(action)), flush=True)

    button.connect("drag-data-get", data_get)
    button.connect("drag-data-delete", data_delete)
    button.connect("drag-end", drag_end)
    window.add(button)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
