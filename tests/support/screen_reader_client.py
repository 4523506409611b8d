#!/usr/bin/env python3
"""A screen reader reading one program's accessibility tree, for the in-process GTK tests.

It listens to the events Orca listens to and, on each, reads the source as Orca does (name, role,
states, description, text, children); meanwhile it walks the program's whole tree five times a
second. It prints "listening" once its listeners are registered, then runs until it is ended.
Argument: the program's process id. Without pyatspi or the accessibility bus it prints why and
exits with status 77.
"""

import sys

try:
    import pyatspi
    from gi.repository import GLib
except ImportError as error:  # pragma: no cover - depends on the machine
    print("no pyatspi: %s" % error, flush=True)
    sys.exit(77)

EVENTS = [
    "object:state-changed", "object:children-changed", "object:property-change",
    "object:text-changed", "object:text-caret-moved", "object:text-selection-changed",
    "object:selection-changed", "object:active-descendant-changed", "object:visible-data-changed",
    "object:column-reordered", "object:row-reordered", "object:model-changed",
    "window:activate", "window:deactivate", "window:create", "window:destroy", "focus:",
]
TEXT_ROLES = {"text", "entry", "label", "table cell", "paragraph", "password text"}
MAX_NODES = 3000


def read(node, depth, budget):
    """Reads `node` and its children down to `depth`, at most budget[0] nodes in all."""
    if node is None or budget[0] <= 0:
        return
    budget[0] -= 1
    try:
        node.name
        role = node.getRoleName()
        node.getState().getStates()
        node.description
        node.getIndexInParent()
        if role in TEXT_ROLES:
            text = node.queryText()
            text.getText(0, min(text.characterCount, 200))
        count = node.childCount
    except Exception:  # the tree changes under our feet: that is what is tested
        return
    if depth <= 0:
        return
    for i in range(min(count, 200)):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        read(child, depth - 1, budget)


def main():
    pid = int(sys.argv[1])
    try:
        desktop = pyatspi.Registry.getDesktop(0)
    except Exception as error:
        print("no accessibility bus: %s" % error, flush=True)
        sys.exit(77)

    def program():
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        return None

    def on_event(event):
        read(event.source, 1, [200])
        if isinstance(event.any_data, pyatspi.Accessible):
            read(event.any_data, 1, [200])

    def walk():
        app = program()
        if app is not None:
            read(app, 40, [MAX_NODES])
        return True

    if program() is None:
        print("the program is not on the accessibility bus", flush=True)
        sys.exit(77)
    pyatspi.Registry.registerEventListener(on_event, *EVENTS)
    GLib.timeout_add(200, walk)
    print("listening", flush=True)
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
