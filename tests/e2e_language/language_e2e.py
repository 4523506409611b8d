#!/usr/bin/python3
"""The real bundle in other languages, as screen readers and the eye see it.

--mode pseudo: started under LANG=de_DE.UTF-8 LANGUAGE=x-pseudo (the test catalogue whose every
translation is its English between U+27E6 and U+27E7), the program is walked through both screens
in both layouts (full screen and 700 x 700) and the dialogs it opens there: the password alert, the
help, About, the suggested passphrase, the file screen's alert and its batch questions (the write
directory chosen in the desktop's folder chooser, whose own texts are the toolkit's); then the text
screen's outcomes (a text encrypted, copied, pasted, decrypted, its decryption copied, a text that
does not decrypt), a folder on the file screen's list with its batch question, a batch run to its
report each way with a failure line in each (an output already there, a file that does not
decrypt), and the wait overlay of a large file's batch (its progress lines, the time left, its
"Cancel") with the report of the batch cancelled there. Every accessible name, description and
label text a user reads or hears must lie inside the marks; only the values put in stay outside:
names of files and folders, numbers, the program's own name, and the toolkit's own texts, which
its own catalogue translates. A text outside them was not passed through the catalogue.

--mode directions: under LANG=ar_EG.UTF-8 the window is mirrored (right to left, the toolkit's
direction for Arabic: "Encrypt" stands right of "Decrypt") and speaks Arabic from the catalogue;
under LANG=de_DE.UTF-8 it reads left to right and speaks German. In both, both screens at full
screen and at 700 x 700 keep every button and label within the window, which keeps its size; they
are photographed into the screenshots folder.

Usage (inside a session bus, e.g. dbus-run-session):
    desktop_session.sh language_e2e.py BUNDLE/brimsolet --mode pseudo|directions
        [--screenshots DIR]
Exits 77 when the locales are missing (scripts/setup.sh generates them).
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_tree import (Failure, application, children, find_all, has_state,  # noqa: E402
                          key, shot, showing, type_text, wait_for, windows)

OPEN, CLOSE = "\u27e6", "\u27e7"
# The files the program is started with (the file screen lists them): names in several scripts,
# values that stay as they are in every language.
FILES = ["notes.txt", "Grüße.odt", "تقرير.pdf", "Ωμέγα.pelvar", "日本語.md", "Документ.doc"]
# The program's name (the window's title, the wait overlay's letters) is no text to translate.
NAMES = ["brimsolet", "Brimsolet"]
# The toolkit's own texts, which its own catalogue (gtk30) translates: the description of the
# wait overlay's turning wheel.
TOOLKIT = ["Provides visual indication of progress"]
PASSWORD = "Rw5#28hQ9z4x-uP306182Vk"
LETTER = re.compile(r"[^\W\d_]")
SHOTS = None  # where a failing walk photographs the window


def locale_available(name):
    listed = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    return name.lower().replace("-", "") in (n.lower().replace("-", "") for n in listed)


class Program:
    def __init__(self, program, env, work, arguments=()):
        self.log = open(os.path.join(work, "brimsolet.log"), "w")
        full_env = dict(os.environ, **env)
        full_env.pop("LC_ALL", None)
        full_env.pop("LC_MESSAGES", None)
        full_env.pop("GTK_THEME", None)
        if "LANGUAGE" not in env:
            full_env.pop("LANGUAGE", None)
        self.proc = subprocess.Popen([program, *arguments], env=full_env, cwd=work, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        self.app = wait_for("the program on the accessibility bus",
                            lambda: application(self.proc.pid), 60)
        self.window = wait_for("the program's window", self.window_id, 30)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()

    def window_id(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                str(self.proc.pid)], capture_output=True, text=True).stdout
        return found.split()[0] if found.split() else None

    def node(self, what, predicate, timeout=30):
        def probe():
            found = [n for n in find_all(self.app, predicate) if showing(n)]
            return found[0] if found else None
        try:
            return wait_for(what, probe, timeout)
        except Failure:
            if SHOTS:
                shot(SHOTS, "pseudo-failure")
            raise

    def button(self, name, timeout=30):
        return self.node('the button "%s"' % name, lambda n: n.name == name and
                         n.getRoleName() in ("push button", "toggle button"), timeout)

    def press(self, name):
        button = self.button(name)
        wait_for('"%s" to take a press' % name,
                 lambda: has_state(button, pyatspi.STATE_SENSITIVE), 10)
        button.queryAction().doAction(0)

    def dialog(self, what):
        return self.node(what, lambda n: n.getRoleName() in ("alert", "dialog"))

    def no_dialog(self):
        wait_for("the dialogs to close", lambda: not [
            n for n in find_all(self.app, lambda n: n.getRoleName() in ("alert", "dialog"))
            if showing(n)], 10)

    def dismiss(self, m):
        """Closes the open dialog by its "Cancel", or by its "OK" when it has none."""
        cancel = [n for n in find_all(self.app, lambda n: n.name == m("Cancel")) if showing(n)]
        self.press(m("Cancel") if cancel else m("OK"))
        self.no_dialog()

    def type_password(self, name, text):
        field = self.node('the field "%s"' % name, lambda n: n.name == name and
                          n.getRoleName() == "password text")
        field.queryEditableText().setTextContents(text)

    def location_text(self):
        """The text of the folder chooser's focused location field, once it shows one."""
        choosers = windows(self.app, "file chooser")
        fields = find_all(choosers[0], lambda n: n.getRoleName() == "text" and showing(n) and
                          has_state(n, pyatspi.STATE_FOCUSED)) if choosers else []
        text = fields[0].queryText() if fields else None
        return text.getText(0, text.characterCount) if text else None

    def choose_folder(self, button, path):
        """Opens the folder chooser with `button` and types the folder's path into it."""
        self.press(button)
        wait_for("the folder chooser", lambda: windows(self.app, "file chooser"))
        time.sleep(0.5)
        key("ctrl+l")
        time.sleep(0.3)
        # A letter lost by xdotool on a busy machine: the path is typed again over the field.
        for attempt in range(4):
            if attempt:
                key("ctrl+a")
            type_text(path, 30)
            time.sleep(0.5)
            if (wait_for("the location field", self.location_text) or "").startswith(path):
                break
        else:
            raise Failure("could not type %r into the folder chooser" % path)
        # The chooser completes a typed folder with its only subfolder: dropped before accepting.
        key("Delete")
        time.sleep(0.2)
        key("Return")
        wait_for("the folder chooser to close", lambda: not windows(self.app, "file chooser"))

    def resize(self, width, height):
        subprocess.run(["wmctrl", "-i", "-r", self.window, "-b",
                        "remove,maximized_vert,maximized_horz"], check=True, timeout=20)
        time.sleep(0.5)
        subprocess.run(["xdotool", "windowsize", self.window, str(width), str(height)],
                       check=True, timeout=20)
        time.sleep(1.0)

    def maximise(self):
        subprocess.run(["wmctrl", "-i", "-r", self.window, "-b",
                        "add,maximized_vert,maximized_horz"], check=True, timeout=20)
        time.sleep(1.0)


# ---- The pseudo-translation ----


def unmarked(text):
    """What of `text` lies outside the marks (marks may nest: a marked value in a marked text)."""
    previous = None
    while previous != text:
        previous = text
        text = re.sub(OPEN + "[^" + OPEN + CLOSE + "]*" + CLOSE, " ", text)
    return text


def outside_marks(text, values):
    """The letters of `text` outside the marks once the values are taken out; empty when fine."""
    rest = unmarked(text)
    for value in sorted(values, key=len, reverse=True):
        rest = rest.replace(value, " ")
    return "".join(LETTER.findall(rest))


def heard(node):
    """What a user reads or hears of a node: its name and description, a label's text."""
    texts = []
    try:
        # Together: a dialog named by its text's first line is described by the rest, so a mark
        # may open in the name and close in the description.
        texts.append(("name and description",
                      (node.name or "") + "\n" + (node.description or "")))
        if node.getRoleName() == "label":
            text = node.queryText()
            texts.append(("text", text.getText(0, text.characterCount)))
    except Exception:
        pass
    return [(kind, t) for kind, t in texts if t.strip()]


def check_marks(program, where, values, found):
    """Adds to `found` every showing text outside the marks, with the place and the role."""
    def walk(node, depth):
        if depth > 60:
            return
        try:
            if not showing(node) and node.getRoleName() != "application":
                return
            role = node.getRoleName()
        except Exception:
            return
        # The contents of text fields are what the user typed or the program computed (the
        # passphrase, an encrypted text): values, not texts of the program.
        for kind, text in heard(node):
            if kind == "text" and role != "label":
                continue
            letters = outside_marks(text, values)
            if letters:
                found.append("%s: %s %s %r" % (where, role, kind, text[:160]))
        for child in children(node):
            walk(child, depth + 1)
    walk(program.app, 0)


def pseudo(program_path, work, shots):
    global SHOTS
    SHOTS = shots
    paths = []
    for name in FILES:
        paths.append(os.path.join(work, name))
        with open(paths[-1], "w") as f:
            f.write("brimsolet test file\n")
    # The browser's entries (the program's own log among them) are named by values too.
    values = set(FILES + NAMES + TOOLKIT + ["brimsolet.log"] + [work] + work.strip("/").split("/"))
    p = Program(program_path, {"LANG": "de_DE.UTF-8", "LANGUAGE": "x-pseudo"}, work, paths)
    found = []
    try:
        m = lambda text: OPEN + text + CLOSE  # noqa: E731
        # Started with files: the file screen, full screen, with them on its list.
        p.button(m("Action Encrypt"), 60)
        p.node("the listed files", lambda n: n.getRoleName() == "table cell" and
               (n.name == FILES[0] or any(c.name == FILES[0] for c in children(n))))
        check_marks(p, "file screen", values, found)
        # Without a write directory, an alert; with one and the passwords, the batch's question.
        p.press(m("Action Encrypt"))
        p.node("the alert", lambda n: n.getRoleName() == "alert")
        check_marks(p, "file screen's alert", values, found)
        p.dismiss(m)
        out = os.path.join(work, "out")
        os.makedirs(out)
        values.update(["out", out])
        p.type_password(m("Password - use strong passwords unique to the app"), PASSWORD)
        p.type_password(m("Encrypt password check"), PASSWORD)
        p.choose_folder(m("Select Write Directory / Folder"), out)
        p.press(m("Action Encrypt"))
        p.button(m("Cancel"))  # the question's, beside its "Encrypt"
        check_marks(p, "file screen's encrypt question", values, found)
        shot(shots, "pseudo-files-question")
        p.dismiss(m)
        p.press(m("Change from Encrypt to Decrypt"))
        p.button(m("Check"))
        check_marks(p, "file screen, decrypt mode", values, found)
        p.press(m("Action Decrypt"))
        p.button(m("Cancel"))
        check_marks(p, "file screen's decrypt question", values, found)
        p.dismiss(m)
        # The short-height layout, with its "How to use".
        p.resize(700, 700)
        p.button(m("How to use"))
        check_marks(p, "file screen (700 x 700)", values, found)
        shot(shots, "pseudo-files-700")
        p.press(m("How to use"))
        p.dialog("the help")
        check_marks(p, "help (700 x 700)", values, found)
        p.dismiss(m)
        # The text screen, short and full; its password alert (no password given), About, the
        # suggested passphrase.
        p.press(m("Text Functions"))
        p.button(m("Clear & Paste"))
        check_marks(p, "text screen (700 x 700)", values, found)
        shot(shots, "pseudo-text-700")
        p.maximise()
        check_marks(p, "text screen", values, found)
        p.press(m("Encrypt"))
        p.dialog("the password alert")
        check_marks(p, "password alert", values, found)
        p.dismiss(m)
        p.press(m("About, Important!"))
        p.dialog("About")
        check_marks(p, "About", values, found)
        p.dismiss(m)
        p.press(m("Suggest a passphrase"))
        p.button(m("Use it"))
        check_marks(p, "suggested passphrase", values, found)
        p.press(m("Cancel"))
        wait_for("the passphrase dialog to close",
                 lambda: not [n for n in find_all(p.app, lambda n: n.name == m("Use it"))
                              if showing(n)], 10)
        text_outcomes(p, m, values, found, shots)
    finally:
        p.close()
    batches(program_path, work, shots, m, values, found)
    overlay(program_path, work, shots, m, values, found)
    if found:
        raise Failure("texts outside the catalogue's marks:\n  " + "\n  ".join(found))
    print("every text a user reads or hears came through the catalogue")


def text_field(program, name):
    return program.node('the field "%s"' % name, lambda n: n.name == name and
                        n.getRoleName() == "text")


def wait_report(program, m, timeout=180):
    """The report (or message) that ends an action: a dialog, with an "OK" and no "Cancel"."""
    def probe():
        dialogs = [n for n in find_all(program.app, lambda n: n.getRoleName() in (
            "alert", "dialog")) if showing(n)]
        buttons = [n.name for n in find_all(program.app, lambda n: n.getRoleName() ==
                                            "push button") if showing(n)]
        return dialogs[0] if dialogs and m("OK") in buttons and m("Cancel") not in buttons \
            else None
    try:
        return wait_for("the report", probe, timeout)
    except Failure:
        if SHOTS:
            shot(SHOTS, "pseudo-no-report")
        raise


def press_focused(program, name):
    """Presses a button that has the keyboard focus, as a keyboard user does: what the program
    then tells the focused control's reader is in its description."""
    button = program.button(name)
    button.queryComponent().grabFocus()
    wait_for('"%s" to take the focus' % name, lambda: has_state(button, pyatspi.STATE_FOCUSED), 10)
    button.queryAction().doAction(0)


def told(program, text):
    """Waits until a showing node's description (what its reader is told) holds `text`."""
    return program.node("the announcement %r" % text,
                        lambda n: text in (n.description or ""), 15)


def report_text(dialog):
    return "\n".join(n.name or "" for n in find_all(dialog, lambda n: n.getRoleName() == "label"))


def text_outcomes(p, m, values, found, shots):
    """The text screen's outcomes: a text encrypted, copied, pasted, decrypted, its decryption
    copied, and one that does not decrypt."""
    plain = "Grüße — زيارة 2 — Привет"
    source, result = text_field(p, m("Input")), text_field(p, m("Output"))
    contents = lambda field: field.queryText().getText(0, -1)  # noqa: E731
    source.queryEditableText().setTextContents(plain)
    p.type_password(m("Password - use strong passwords unique to the app"), PASSWORD)
    p.type_password(m("Encrypt password check"), PASSWORD)
    p.press(m("Encrypt"))
    wait_for("the encrypted text", lambda: "have_a_nice_day=" in contents(result), 120)
    wait_for("the end of the action",
             lambda: has_state(p.button(m("Encrypt")), pyatspi.STATE_SENSITIVE), 30)
    check_marks(p, "text screen, encrypted", values, found)
    press_focused(p, m("Copy"))
    told(p, "Copied ")
    check_marks(p, "text screen, encrypted text copied", values, found)
    press_focused(p, m("Clear & Paste"))
    told(p, "Pasted ")
    check_marks(p, "text screen, encrypted text pasted", values, found)
    wait_for("the pasted text", lambda: "have_a_nice_day=" in contents(source), 30)
    p.type_password(m("Password - use strong passwords unique to the app"), PASSWORD)
    p.press(m("Decrypt"))
    wait_for("the decrypted text", lambda: contents(result) == plain, 120)
    wait_for("the end of the action",
             lambda: has_state(p.button(m("Decrypt")), pyatspi.STATE_SENSITIVE), 30)
    check_marks(p, "text screen, decrypted", values, found)
    # A decrypted text copied: a message says how long it stays on the clipboard.
    p.press(m("Copy"))
    wait_report(p, m, 30)
    check_marks(p, "text screen's message on copying a decrypted text", values, found)
    shot(shots, "pseudo-text-copied")
    p.dismiss(m)
    # Not an encrypted text: the decryption fails and says why in the output field (a text of
    # the program's there, not a value), which its reader is told.
    result.queryEditableText().setTextContents("")
    source.queryEditableText().setTextContents("have_a_nice_day=not an encrypted text")
    p.type_password(m("Password - use strong passwords unique to the app"), PASSWORD)
    press_focused(p, m("Decrypt"))
    failure = wait_for("the failure's text", lambda: contents(result).strip(), 120)
    wait_for("the end of the action",
             lambda: has_state(p.button(m("Decrypt")), pyatspi.STATE_SENSITIVE), 30)
    if outside_marks(failure, values):
        found.append("text screen's failed decryption: output %r" % failure[:160])
    check_marks(p, "text screen's failed decryption", values, found)
    shot(shots, "pseudo-text-failed")


def start_batch(p, m, out, action, confirm):
    """Passwords, the write directory `out`, the action and its question; returns once the
    question's answer `confirm` is pressed."""
    p.type_password(m("Password - use strong passwords unique to the app"), PASSWORD)
    if action == "Action Encrypt":
        p.type_password(m("Encrypt password check"), PASSWORD)
    p.choose_folder(m("Select Write Directory / Folder"), out)
    p.press(m(action))
    p.button(m("Cancel"))


def batches(program_path, work, shots, m, values, found):
    """A batch run to its end each way, with a folder on the list: the folder's row, the
    questions and the reports with their failure lines."""
    folder = os.path.join(work, "Ordner «Reise» 2")
    os.makedirs(os.path.join(folder, "Unterordner"))
    inputs = [os.path.join(work, "Grüße «Oma» #1.txt"), os.path.join(work, "تقرير (نهائي).txt")]
    inside = [os.path.join(folder, "Бюджет 2.csv"), os.path.join(folder, "Unterordner", "x y.md")]
    for path in inputs + inside:
        with open(path, "w") as f:
            f.write("brimsolet test file: " + os.path.basename(path) + "\n")
    enc, dec = os.path.join(work, "verschlüsselt"), os.path.join(work, "entschlüsselt")
    os.makedirs(enc)
    os.makedirs(dec)
    # The second file's output is there already: the report says it was not written, and why.
    with open(os.path.join(enc, os.path.basename(inputs[1]) + ".pelvar"), "w") as f:
        f.write("already here\n")
    # Not an encrypted file: its decryption fails and the report says why.
    broken = os.path.join(work, "kaputt 3.pelvar")
    with open(broken, "wb") as f:
        f.write(b"\x00\xff not a pelvar file" * 10)
    for path in inputs + inside + [folder, enc, dec, broken]:
        name = os.path.basename(path)
        values.update([path, name, name + ".pelvar", path + ".pelvar", os.path.join(enc, name),
                       os.path.join(enc, name + ".pelvar"), os.path.join(dec, name)])
    values.update([os.path.join(enc, os.path.basename(folder)),
                   os.path.join(dec, os.path.basename(folder)), "Unterordner", "x y.md.pelvar"])
    values.update(os.path.join(d, os.path.basename(folder), *rest) for d in (enc, dec)
                  for rest in (["Бюджет 2.csv"], ["Unterordner", "x y.md"],
                               ["Бюджет 2.csv.pelvar"], ["Unterordner", "x y.md.pelvar"]))
    # Handed over at start but not listed: a named pipe and a name with nothing there.
    pipe, missing = os.path.join(work, "Rohr «fifo»"), os.path.join(work, "fehlt 4.txt")
    os.mkfifo(pipe)
    values.update([pipe, missing, os.path.basename(pipe), os.path.basename(missing)])
    p = Program(program_path, {"LANG": "de_DE.UTF-8", "LANGUAGE": "x-pseudo"}, work,
                inputs + [folder, pipe, missing])
    try:
        p.button(m("Action Encrypt"), 60)
        p.dialog("the message that names what was not listed")
        check_marks(p, "what was not listed at start", values, found)
        p.dismiss(m)
        p.node("the folder's row", lambda n: n.getRoleName() == "table cell" and
               folder + " \u2014 " in (n.name or ""))
        check_marks(p, "file screen with a folder", values, found)
        shot(shots, "pseudo-files-folder")
        start_batch(p, m, enc, "Action Encrypt", "Encrypt")
        check_marks(p, "encrypt question with a folder", values, found)
        p.press(m("Encrypt"))
        report = wait_report(p, m)
        check_marks(p, "encrypt report", values, found)
        shot(shots, "pseudo-files-encrypt-report")
        # Its lines went through: one written, one refused for the output already there.
        if "Target file exists" not in report_text(report):
            raise Failure("the encrypt report has no failure line: %r" % report_text(report))
        p.dismiss(m)
    finally:
        p.close()
    encrypted = [os.path.join(enc, os.path.basename(inputs[0]) + ".pelvar"), broken]
    p = Program(program_path, {"LANG": "de_DE.UTF-8", "LANGUAGE": "x-pseudo"}, work, encrypted)
    try:
        # Encrypted files given: the screen opens to decrypt them.
        p.button(m("Action Decrypt"), 60)
        start_batch(p, m, dec, "Action Decrypt", "Decrypt")
        check_marks(p, "decrypt question", values, found)
        p.press(m("Decrypt"))
        report = wait_report(p, m)
        if "error decrypting" not in report_text(report):
            raise Failure("the decrypt report has no failure line: %r" % report_text(report))
        check_marks(p, "decrypt report", values, found)
        shot(shots, "pseudo-files-decrypt-report")
        p.dismiss(m)
    finally:
        p.close()


def overlay(program_path, work, shots, m, values, found):
    """The wait overlay while a large file is encrypted (its progress line, the time left, its
    "Cancel"), and the report of the batch cancelled there."""
    folder, out = os.path.join(work, "groß"), os.path.join(work, "groß aus")
    os.makedirs(folder)
    os.makedirs(out)
    large, small = os.path.join(folder, "Видео отпуск.mov"), os.path.join(folder, "Notiz.txt")
    with open(large, "wb") as f:
        f.truncate(1 << 30)  # sparse: seconds of work on the overlay, no room on the disk
    with open(small, "w") as f:
        f.write("eine kleine Notiz\n")
    values.update([folder, out, large, small, "groß", "groß aus", os.path.basename(large),
                   os.path.basename(small)])
    p = Program(program_path, {"LANG": "de_DE.UTF-8", "LANGUAGE": "x-pseudo"}, work,
                [large, small])
    try:
        p.button(m("Action Encrypt"), 60)
        start_batch(p, m, out, "Action Encrypt", "Encrypt")
        p.press(m("Encrypt"))
        bar = p.node("the overlay's progress bar", lambda n: n.getRoleName() == "progress bar")
        wait_for("the bar to move", lambda: bar.queryValue().currentValue > 0, 60)
        # The time left comes once the speed is known.
        p.node("the time left", lambda n: n.getRoleName() == "label" and
               re.search(r"About \d+ \w+ left", n.name or ""), 30)
        check_marks(p, "wait overlay", values, found)
        shot(shots, "pseudo-overlay")
        p.press(m("Cancel"))
        wait_report(p, m, 60)
        check_marks(p, "cancelled batch's report", values, found)
        shot(shots, "pseudo-cancelled-report")
        p.dismiss(m)
    finally:
        p.close()


# ---- Directions ----


def left_of(p, name):
    extents = p.button(name).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x


def extents_of(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def check_inside(p, where, size=None):
    """Fails unless every showing button and label lies within the window (none is cut off),
    and the window has the size asked for (no text widened it)."""
    frame = p.node("the window", lambda n: n.getRoleName() == "frame")
    fx, fy, fw, fh = extents_of(frame)
    if size:
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", p.window],
                                  capture_output=True, text=True, timeout=20).stdout
        values = dict(line.split("=", 1) for line in geometry.split())
        width, height = int(values["WIDTH"]), int(values["HEIGHT"])
        if (width, height) != size:
            raise Failure("%s: the window is %d x %d, not %d x %d" % (where, width, height, *size))
    outside = []
    for node in find_all(frame, lambda n: n.getRoleName() in (
            "push button", "toggle button", "label", "check box") and showing(n)):
        # Labels in a scrolled pane (the How-to text, a list's rows) may scroll out of view.
        parent, scrolled = node.parent, False
        while parent is not None and parent != frame:
            if parent.getRoleName() in ("scroll pane", "table", "viewport"):
                scrolled = True
                break
            parent = parent.parent
        if scrolled:
            continue
        x, y, w, h = extents_of(node)
        if w <= 0 or h <= 0:
            continue
        if x < fx - 1 or y < fy - 1 or x + w > fx + fw + 1 or y + h > fy + fh + 1:
            outside.append("%s %r at %d,%d %dx%d" % (node.getRoleName(), node.name, x, y, w, h))
    if outside:
        raise Failure("%s: cut off by the window's edge (%d,%d %dx%d):\n  %s" % (
            where, fx, fy, fw, fh, "\n  ".join(outside)))


def directions(program_path, work, shots):
    cases = [("ar_EG.UTF-8", "rtl", {"encrypt": "تشفير", "decrypt": "فك التشفير",
                                     "files": "وظائف الملفات", "text": "وظائف النص",
                                     "folder": "اختيار مجلد", "toggle": "تغيير هذا"}),
             ("de_DE.UTF-8", "ltr", {"encrypt": "Verschlüsseln", "decrypt": "Entschlüsseln",
                                     "files": "Dateifunktionen", "text": "Textfunktionen",
                                     "folder": "Ordner wählen", "toggle": "Umschalten"})]
    for lang, direction, words in cases:
        if not locale_available(lang.replace("UTF-8", "utf8")):
            print("SKIP: the locale %s is missing (scripts/setup.sh generates it)" % lang)
            sys.exit(77)
        short = lang[:2]
        p = Program(program_path, {"LANG": lang}, work)
        try:
            # The buttons carry the catalogue's words: no English fell through.
            p.button(words["encrypt"], 60)
            p.button(words["decrypt"])
            time.sleep(1.0)
            shown = "rtl" if left_of(p, words["encrypt"]) > left_of(p, words["decrypt"]) else "ltr"
            if shown != direction:
                raise Failure("under %s the window reads %s, not %s" % (lang, shown, direction))
            # Both screens at full screen and at the smallest size, nothing cut off.
            for layout, size in (("full-screen", None), ("700", (700, 700))):
                if size:
                    p.resize(*size)
                    p.button(words["encrypt"])
                shot(shots, "%s-text-%s" % (short, layout))
                check_inside(p, "%s, text screen, %s" % (lang, layout), size)
                # The clear-on-action toggle's other state has the longer words.
                p.press(words["toggle"])
                time.sleep(0.5)
                check_inside(p, "%s, text screen, %s, passwords kept" % (lang, layout), size)
                p.press(words["toggle"])
                p.press(words["files"])
                p.button(words["folder"] if size else words["text"])
                time.sleep(0.5)
                shot(shots, "%s-files-%s" % (short, layout))
                check_inside(p, "%s, file screen, %s" % (lang, layout), size)
                p.press(words["text"])
                p.button(words["encrypt"])
        finally:
            p.close()
        print("%s: %s, in its own words, nothing cut off" % (lang, direction))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--mode", choices=["pseudo", "directions"], required=True)
    parser.add_argument("--screenshots", default=None)
    args = parser.parse_args()
    if not locale_available("de_DE.utf8"):
        print("SKIP: the locale de_DE.UTF-8 is missing (scripts/setup.sh generates it)")
        return 77
    work = tempfile.mkdtemp(prefix="brimsolet-language-")
    shots = args.screenshots or os.path.join(work, "screenshots")
    try:
        (pseudo if args.mode == "pseudo" else directions)(args.program, work, shots)
    except Failure as failure:
        print("FAIL:", failure)
        if SHOTS:
            shot(SHOTS, "pseudo-failure")
        log = os.path.join(work, "brimsolet.log")
        if os.path.exists(log):
            print(open(log).read()[-4000:])
        return 1
    finally:
        if args.screenshots:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
