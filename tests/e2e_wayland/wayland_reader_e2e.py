#!/usr/bin/python3
"""The real bundle on Wayland with a screen reader reading it, under fatal critical warnings.

Runs in the desktop of wayland_session.sh (Weston with a seat, the accessibility bus). The program
starts with GDK_BACKEND=wayland and G_DEBUG=fatal-criticals, with tests/support/
screen_reader_client.py listening to its events and walking its whole tree meanwhile. It is driven
through the accessibility tree's actions (a press is the button's "click" action, a row is chosen
through the list's selection); only the closing is a key, Ctrl+W, through the compositor's seat.
First run: the text screen, then the file screen; the folder chooser opens, a folder in it is
chosen, the chooser closes and the file screen lists that folder; back to the text screen; the
window is closed. Second run: the program is started with two .pelvar files, which the file
screen's selection list holds, and closed. Each run must end by itself with status 0, the reader
must still be reading, and the program's standard error must hold no critical or warning line of
Gtk, Gdk, GLib, GLib-GObject, GLib-GIO or Atk.

Usage (inside a session bus): wayland_session.sh wayland_reader_e2e.py BUNDLE/brimsolet
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from desktop_tree import (Failure, application, find_all, key, named, one_showing,  # noqa: E402
                          row_texts, sensitive, showing, wait_for, windows)

READER = os.path.join(HERE, "..", "support", "screen_reader_client.py")
BAD_LINE = re.compile(r"\b(Gtk|Gdk|GLib|GLib-GObject|GLib-GIO|Atk)-(CRITICAL|WARNING) \*\*")


def click(root, name, role="push button"):
    """Presses the showing button of this name below `root` by its accessible action."""
    button = wait_for("the button %r" % name, lambda: one_showing(root, named(name, role)))
    wait_for("the button %r to take input" % name, lambda: sensitive(button))
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    action.doAction(names.index("click") if "click" in names else 0)


class Program:
    """The program on Wayland, its standard error in a log, and the screen reader reading it."""

    def __init__(self, program, work, name, arguments=()):
        config = os.path.join(work, "config", "glib-2.0", "settings")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "keyfile"), "w") as f:
            f.write("[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n")
        env = dict(os.environ, GDK_BACKEND="wayland", G_DEBUG="fatal-criticals",
                   GSETTINGS_BACKEND="keyfile", XDG_CONFIG_HOME=os.path.join(work, "config"))
        # The program sees the compositor only; the X server holds the compositor's window.
        env.pop("DISPLAY", None)
        env.pop("GTK_THEME", None)
        self.log_path = os.path.join(work, name + ".log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([program, *arguments], env=env, cwd=work,
                                     stdout=subprocess.DEVNULL, stderr=self.log)
        self.reader = None
        try:
            self.app = wait_for("the program on the accessibility bus",
                                lambda: application(self.proc.pid), 60)
        except Failure:
            self.check_log()
            raise
        self.reader = subprocess.Popen([sys.executable, READER, str(self.proc.pid)],
                                       stdout=subprocess.PIPE, text=True)
        said = self.reader.stdout.readline().strip()
        if said != "listening":
            raise Failure("the screen reader did not start: %r" % said)

    def frame(self):
        return wait_for("the program's window", lambda: windows(self.app, "frame"))[0]

    def close(self):
        """Closes the window with Ctrl+W through the compositor's seat; the program must end by
        itself, with status 0, the reader reading all along."""
        if self.reader.poll() is not None:
            raise Failure("the screen reader ended with status %d" % self.reader.returncode)
        frame = self.frame()
        wait_for("the window to have the keyboard",
                 lambda: frame.getState().contains(pyatspi.STATE_ACTIVE))
        key("ctrl+w")
        try:
            status = self.proc.wait(20)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after Ctrl+W")
        self.check_log()
        if status != 0:
            raise Failure("the program ended with status %d" % status)

    def check_log(self):
        self.log.flush()
        with open(self.log_path, errors="replace") as f:
            bad = [line.rstrip() for line in f if BAD_LINE.search(line)]
        if bad:
            raise Failure("warnings on standard error:\n" + "\n".join(bad))

    def end(self):
        for proc in (self.reader, self.proc):
            if proc is not None and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self.log.close()


def rows(root, name):
    table = one_showing(root, named(name, "table"))
    return row_texts(table) if table else None


def do_action(node, name):
    """Does the accessible action of this name on `node`."""
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if name not in names:
        raise Failure("%r has no action %r, only %r" % (node.name, name, names))
    action.doAction(names.index(name))


def choose_in_chooser(p, path):
    """In the open folder chooser, which shows the root folder, opens the folders on the way to
    `path` (their rows activated), selects the row of `path` and presses "Select"."""
    chooser = wait_for("the folder chooser", lambda: windows(p.app, "file chooser"))[0]

    def row(name):
        for table in find_all(chooser, lambda n: n.getRoleName() == "table" and showing(n)):
            cells = [c for c in table if c is not None]
            for index, cell in enumerate(cells):
                # A row's name is a cell of its own, or a part of one (beside the icon).
                if cell.getRoleName() == "table cell" and name in [cell.name] + [
                        c.name for c in cell if c is not None]:
                    return table, index, cell
        return None

    def wait_for_row(name):
        try:
            return wait_for("the row %r in the chooser" % name, lambda: row(name))
        except Failure:
            tables = find_all(chooser, lambda n: n.getRoleName() == "table")
            raise Failure("no row %r in the chooser, whose lists hold %r" % (name, [
                (showing(t), t.childCount, [c.name for c in t if c is not None and c.name])
                for t in tables]))

    *on_the_way, last = [part for part in path.split("/") if part]
    for name in on_the_way:
        do_action(wait_for_row(name)[2], "activate")
    table, index, _ = wait_for_row(last)
    rows_of = table.queryTable()
    if not rows_of.addRowSelection(rows_of.getRowAtIndex(index)):
        raise Failure("the chooser's list did not select %r" % last)
    time.sleep(0.5)
    click(chooser, "Select")
    wait_for("the folder chooser to close", lambda: not windows(p.app, "file chooser"))


def both_screens(program, work):
    folder = os.path.join(work, "Eingang — 入力")
    os.makedirs(folder)
    names = ["résumé.txt", "Отчёт.pdf"]
    for name in names:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(name.encode() * 3)
    p = Program(program, work, "screens")
    try:
        frame = p.frame()
        wait_for("the text screen", lambda: one_showing(frame, named("File Functions")))
        click(frame, "File Functions")
        wait_for("the file screen", lambda: one_showing(frame, named("Text Functions")))
        time.sleep(1)
        # The file screen, and so the chooser, start in the root folder.
        click(frame, "Select another drive or folder")
        choose_in_chooser(p, folder)
        wait_for("the chosen folder's listing", lambda: rows(frame, "Files") == sorted(names))
        time.sleep(1)
        click(frame, "Text Functions")
        wait_for("the text screen again", lambda: one_showing(frame, named("File Functions")))
        time.sleep(1)
        p.close()
    finally:
        p.end()


def opened_with_files(program, work):
    files = [os.path.join(work, name) for name in ("Brief an Zoë.txt.pelvar", "日記.pelvar")]
    for path in files:
        with open(path, "wb") as f:
            f.write(b"not really encrypted, but named so\n")
    p = Program(program, work, "files", files)
    try:
        frame = p.frame()
        wait_for("both files on the selection list",
                 lambda: sorted(rows(frame, "Selected files") or []) == sorted(files))
        time.sleep(1)
        p.close()
    finally:
        p.end()


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if not os.environ.get("WAYLAND_DISPLAY"):
        print("FAIL: no compositor (run it through wayland_session.sh)", file=sys.stderr)
        return 1
    program = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="brimsolet-e2e-wayland-")
    try:
        both_screens(program, work)
        opened_with_files(program, work)
        print("wayland with a screen reader: passed, no warning on standard error")
        return 0
    except Failure as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        for name in ("screens.log", "files.log"):
            path = os.path.join(work, name)
            if os.path.exists(path) and os.path.getsize(path):
                with open(path, errors="replace") as f:
                    print("--- %s\n%s" % (name, f.read().strip()), file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
