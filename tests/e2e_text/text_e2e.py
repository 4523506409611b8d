"""Drives the text screen of a running brimsolet through the accessibility tree.

Usage: text_e2e.py PID SCREENSHOTS [BRIMSOLET_CLI]
Presses "Encrypt" with nothing typed and reads the message, found as an alert by its role; opens
"About, Important!" and reads it, found as a dialog. Types a password, its check and a text,
presses "Encrypt", waits for the result (the window stays live meanwhile), decrypts the result
with brimsolet-cli when given, moves the result into the input through the clipboard, types the
password again and presses "Decrypt", and checks that the output is the text typed at first.
Screenshots of the dialogs and the results go to the folder SCREENSHOTS.
"""
import os
import subprocess
import sys
import tempfile

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_tree import (Failure, application, dialog_text, fail, sensitive,  # noqa: E402
                          shot, text_of, type_text, wait_for)

PASSWORD = "Rw5#28hQ9z4x-uP306182Vk"
TEXT = "Meet me at the old bridge at nine."
PASSWORD_NAME = "Password - use strong passwords unique to the app"
CHECK_NAME = "Encrypt password check"


def find(root, role, name):
    def matches(node):
        try:
            return node.getRole() == role and node.name == name and \
                node.getState().contains(pyatspi.STATE_SHOWING)
        except Exception:
            return False
    return pyatspi.findDescendant(root, matches)


def press(app, name):
    button = wait_for("button " + name, lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, name))
    wait_for(name + " to be usable", lambda: sensitive(button))
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "click":
            action.doAction(i)
            return
    action.doAction(0)


def dialog(app, role, name):
    """The open dialog of that role (alert or dialog) and name."""
    return wait_for("the %s %r" % (role, name), lambda: find(app, role, name), 10)


def no_dialog(app):
    def none_open():
        return not pyatspi.findAllDescendants(
            app, lambda n: n.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG) and
            n.getState().contains(pyatspi.STATE_SHOWING))
    wait_for("the dialog to close", none_open, 10)


def type_into(node, text):
    node.queryComponent().grabFocus()
    wait_for("focus", lambda: node.getState().contains(pyatspi.STATE_FOCUSED), 10)
    type_text(text, delay=20, timeout=None)


def main():
    pid = int(sys.argv[1])
    shots = sys.argv[2]
    cli = sys.argv[3] if len(sys.argv) > 3 else ""
    app = wait_for("the program on the accessibility bus", lambda: application(pid), 60)

    password = wait_for("the password field", lambda: find(app, pyatspi.ROLE_PASSWORD_TEXT,
                                                           PASSWORD_NAME))
    check = find(app, pyatspi.ROLE_PASSWORD_TEXT, CHECK_NAME) or fail("no check field")
    source = find(app, pyatspi.ROLE_TEXT, "Input") or fail("no input field")
    result = find(app, pyatspi.ROLE_TEXT, "Output") or fail("no output field")
    find(app, pyatspi.ROLE_LABEL, "Passwords cleared on action") or fail("toggle not on")

    # The dialogs as a screen reader finds them: by role, with their text.
    press(app, "Encrypt")
    message = "Password min length is 16, max length is 100."
    alert = dialog(app, pyatspi.ROLE_ALERT, message)
    if dialog_text(alert) != message:
        fail("the message reads %r" % dialog_text(alert))
    shot(shots, "message")
    press(alert, "OK")
    no_dialog(app)
    press(app, "About, Important!")
    about = dialog(app, pyatspi.ROLE_DIALOG, "About, Important!")
    if "USE THE LATEST VERSION OF THE APP [This Version " not in dialog_text(about):
        fail("the About dialog reads %r" % dialog_text(about)[:200])
    shot(shots, "about")
    press(about, "OK")
    no_dialog(app)

    type_into(password, PASSWORD)
    type_into(check, PASSWORD)
    type_into(source, TEXT)
    wait_for("the typed text", lambda: text_of(source) == TEXT, 10)

    press(app, "Encrypt")
    encrypted = wait_for("the encrypted text", lambda: text_of(result).strip(), 120)
    # The wait overlay has gone once the screen takes input again.
    encrypt = find(app, pyatspi.ROLE_PUSH_BUTTON, "Encrypt")
    wait_for("the end of the action", lambda: sensitive(encrypt), 30)
    if "have_a_nice_day=" not in encrypted:
        fail("not an encrypted text: " + encrypted)
    if text_of(password) or text_of(check):
        fail("the password fields were not cleared on action")
    if text_of(source) != TEXT:
        fail("the input changed")
    shot(shots, "encrypted")

    if cli:
        with tempfile.NamedTemporaryFile("w", suffix=".pw") as pw:
            pw.write(PASSWORD)
            pw.flush()
            decrypted = subprocess.run([cli, "decrypt-text", "--password-file", pw.name],
                                       input=encrypted.encode(), capture_output=True,
                                       timeout=120)
        if decrypted.stdout.decode() != TEXT:
            fail("brimsolet-cli read back %r (%s)" % (decrypted.stdout, decrypted.stderr))

    press(app, "Copy")
    press(app, "Clear & Paste")
    wait_for("the pasted encrypted text", lambda: text_of(source) == encrypted, 10)
    type_into(password, PASSWORD)
    press(app, "Decrypt")
    wait_for("the decrypted text", lambda: text_of(result) == TEXT, 120)
    decrypt = find(app, pyatspi.ROLE_PUSH_BUTTON, "Decrypt")
    wait_for("the end of the action", lambda: sensitive(decrypt), 30)
    shot(shots, "decrypted")
    print("decrypted: " + text_of(result))


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        sys.exit(1)
