"""What the end-to-end scripts share to drive the program on a desktop: walking the accessibility
tree (pyatspi), waiting for what it shows, xdotool's keys and typing, and screenshots.

A script finds it beside desktop_session.sh:
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
"""

import os
import subprocess
import time

import pyatspi

TIMEOUT = 30


class Failure(Exception):
    """What a test found wrong; the script reports it and ends with status 1."""


def fail(message):
    """Raises a Failure with this message (for use within an expression)."""
    raise Failure(message)


def wait_for(what, probe, timeout=TIMEOUT):
    """Calls probe every 0.1 s until it returns something true; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = probe()
        except Exception:  # the tree changes under our feet while screens and dialogs come and go
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.1)


# ---- The accessibility tree ----


def application(pid, name=None):
    """The application of process `pid` (and named `name`, when given) on the bus, or None."""
    for app in children(pyatspi.Registry.getDesktop(0)):
        try:
            if app.get_process_id() == pid and (name is None or app.name == name):
                return app
        except Exception:
            continue
    return None


def children(node):
    """The children of `node` that are there (none once it has gone)."""
    try:
        return [c for c in node if c is not None]
    except Exception:
        return []


def find_all(node, predicate, limit=100000):
    """Every accessible below `node` for which predicate holds, depth first."""
    found, stack, seen = [], [node], 0
    while stack and seen < limit:
        current = stack.pop()
        seen += 1
        try:
            if predicate(current):
                found.append(current)
        except Exception:
            pass
        stack.extend(reversed(children(current)))
    return found


def one_showing(root, predicate):
    """The only showing accessible below `root` for which predicate holds; None if none or many."""
    found = [n for n in find_all(root, predicate) if showing(n)]
    return found[0] if len(found) == 1 else None


def named(name, role=None):
    """A predicate: the accessible has this name (and this role name, when given)."""

    def predicate(node):
        return node.name == name and (role is None or node.getRoleName() == role)

    return predicate


def has_state(node, state):
    """Whether `node` is in this state (a pyatspi.STATE_*)."""
    return node.getState().contains(state)


def showing(node):
    """Whether `node` is on screen."""
    return has_state(node, pyatspi.STATE_SHOWING)


def sensitive(node):
    """Whether `node` takes input."""
    return has_state(node, pyatspi.STATE_SENSITIVE)


def text_of(node):
    """The whole text of a text field or label."""
    text = node.queryText()
    return text.getText(0, text.characterCount)


def dialog_text(dialog):
    """The texts of a dialog's labels, one a line, in order."""
    return "\n".join(n.name for n in find_all(dialog, lambda n: n.getRoleName() == "label"))


def is_icon(cell):
    """Whether a list cell is an icon (the browser's "Folder" and "File" cells)."""
    try:
        cell.queryImage()
        return True
    except NotImplementedError:
        return False


def row_texts(table):
    """The texts of a list's rows, in order (its icons left out)."""
    texts = []
    for cell in children(table):
        if cell.getRoleName() != "table cell" or is_icon(cell):
            continue
        parts = [c.name for c in children(cell) if c.name] or [cell.name]
        texts.extend(p for p in parts if p)
    return texts


def windows(app, role):
    """The application's open windows of this role name ("frame", "file chooser")."""
    return [w for w in children(app) if w.getRoleName() == role]


# ---- Keys, typing and screenshots ----


def xdotool(*args):
    """Runs xdotool with these arguments and returns what it printed."""
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20).stdout


def key(*names):
    """Presses these keys one after the other (modifiers held by earlier keys released)."""
    for name in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True, timeout=30)
        time.sleep(0.05)


def type_text(text, delay=25, timeout=30):
    """Types `text` into the focused window, `delay` ms between letters."""
    subprocess.run(["xdotool", "type", "--delay", str(delay), text], check=True, timeout=timeout)


def type_checked(text, shown, delay=25, attempts=4):
    """Types `text` into the focused field until `shown()` (the field's text read back) holds it.

    xdotool types a letter outside the keyboard map by remapping a key, which now and then loses
    the letter on a busy machine: the whole field is then selected and typed over.
    """
    seen = None
    for attempt in range(attempts):
        if attempt:
            key("ctrl+a")
        type_text(text, delay)
        try:
            return wait_for("the typed text", lambda: (shown() or "").startswith(text) and shown(),
                            5)
        except Failure:
            seen = shown()
    raise Failure("could not type %r (the field shows %r)" % (text, seen))


def shot(folder, name):
    """Saves the whole screen to folder/name.png, once the last key's effect is drawn."""
    os.makedirs(folder, exist_ok=True)
    time.sleep(0.3)
    subprocess.run(["import", "-window", "root", os.path.join(folder, name + ".png")],
                   check=True, timeout=30)
