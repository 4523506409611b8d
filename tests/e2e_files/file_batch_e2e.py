#!/usr/bin/python3
"""The file screen end to end, as a user drives it, on the real bundle.

Runs the program on the desktop that desktop_session.sh gives it, goes to the file screen,
browses to a folder with the folder chooser, adds one file by a double click and another by
dragging it onto the selection list, chooses a write directory, encrypts, changes the mode,
decrypts the encrypted files into another folder, and finds the outputs identical to the inputs.
The encrypted files are also decrypted with brimsolet-cli when it is given.

Usage (inside a session bus, e.g. dbus-run-session):
    desktop_session.sh file_batch_e2e.py BUNDLE/brimsolet [BUNDLE/brimsolet-cli]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

PASSWORD = "correct horse battery staple"
TIMEOUT = 30


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=TIMEOUT):
    """Calls probe every 0.1 s until it returns something true; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = probe()
        except Exception:  # the accessible tree changes under our feet while screens switch
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.1)


def children(node):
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


def named(name, role=None):
    def predicate(node):
        return node.name == name and (role is None or node.getRoleName() == role)

    return predicate


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def sensitive(node):
    return node.getState().contains(pyatspi.STATE_SENSITIVE)


class Session:
    def __init__(self, work):
        self.work = work
        self.procs = []
        self.logs = {}
        self.app = None

    def start(self, program):
        if not os.environ.get("DISPLAY"):
            raise Failure("no display (run it through tests/support/desktop_session.sh)")
        # The folder chooser starts in the program's working folder rather than among the
        # recent files, so that a typed path is taken as it is. The setting lives in a
        # configuration folder of this run only.
        config = os.path.join(self.work, "config", "glib-2.0", "settings")
        os.makedirs(config)
        with open(os.path.join(config, "keyfile"), "w") as f:
            f.write("[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n")
        env = dict(os.environ, GSETTINGS_BACKEND="keyfile",
                   XDG_CONFIG_HOME=os.path.join(self.work, "config"))
        self.app = self.spawn("brimsolet", [program], env=env, cwd=self.work)

    def spawn(self, name, argv, **kwargs):
        log = open(os.path.join(self.work, name + ".log"), "w")
        self.logs[name] = log.name
        proc = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, **kwargs)
        self.procs.append(proc)
        return proc

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
        for proc in reversed(self.procs):
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def dump_logs(self):
        for name, path in self.logs.items():
            with open(path) as f:
                text = f.read().strip()
            if text:
                print("--- " + name + "\n" + text, file=sys.stderr)


class FileScreen:
    """The program's windows as a user sees them through the accessibility tree."""

    def __init__(self, session):
        self.session = session
        self.app = wait_for("the program on the accessibility bus", self.find_app)

    def find_app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            if app.name == "brimsolet" and app.get_process_id() == self.session.app.pid:
                return app
        return None

    def frame(self):
        frames = [w for w in children(self.app) if w.getRoleName() == "frame"]
        return frames[0] if frames else None

    def one(self, what, predicate, root=None):
        def probe():
            found = [n for n in find_all(root or self.frame(), predicate) if showing(n)]
            return found[0] if len(found) == 1 else None

        return wait_for(what, probe)

    def press(self, name):
        button = self.one('a button "%s"' % name,
                          lambda n: named(name, "push button")(n) and sensitive(n))
        button.queryAction().doAction(0)

    def label_text(self, prefix):
        labels = find_all(self.frame(), lambda n: n.getRoleName() == "label" and
                          n.name.startswith(prefix) and showing(n))
        return labels[0].name if labels else None

    def wait_label(self, text):
        wait_for('the label "%s"' % text, lambda: self.label_text(text) == text)

    def table(self, name):
        return self.one('the list "%s"' % name, named(name, "table"))

    def rows(self, table_name):
        """The texts of a list's rows, in order."""
        table = self.table(table_name)
        texts = []
        for cell in children(table):
            if cell.getRoleName() != "table cell":
                continue
            parts = [c.name for c in children(cell) if c.name] or [cell.name]
            texts.extend(p for p in parts if p)
        return texts

    def cell_centre(self, table_name, text):
        table = self.table(table_name)
        cells = find_all(table, named(text, "table cell"))
        if not cells:
            raise Failure('no row "%s" in "%s"' % (text, table_name))
        x, y, w, h = cells[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return x + w // 2, y + h // 2

    def centre(self, node):
        x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return x + w // 2, y + h // 2

    def type_password(self, name, text):
        field = self.one('the field "%s"' % name, named(name, "password text"))
        field.queryEditableText().setTextContents(text)

    def choose_folder(self, button, path):
        """Opens the folder chooser with `button` and types the folder's path into it."""
        self.press(button)
        wait_for("the folder chooser",
                 lambda: [w for w in children(self.app) if w.getRoleName() == "file chooser"])
        window = xdotool("search", "--sync", "--onlyvisible", "--pid",
                         str(self.session.app.pid), "--name", "^Brimsolet$").split()
        if window:
            xdotool("windowactivate", "--sync", window[-1])
        xdotool("key", "--clearmodifiers", "ctrl+l")
        time.sleep(0.3)
        xdotool("type", "--delay", "15", path)
        time.sleep(0.3)
        xdotool("key", "Return")
        wait_for("the folder chooser to close",
                 lambda: not [w for w in children(self.app) if w.getRoleName() == "file chooser"])

    def dialog_text(self, containing):
        labels = find_all(self.frame(), lambda n: n.getRoleName() == "label" and
                          containing in n.name and showing(n))
        return labels[0].name if labels else None


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20).stdout


def double_click(x, y):
    xdotool("mousemove", "--sync", str(x), str(y))
    xdotool("click", "--repeat", "2", "--delay", "80", "1")


def drag(source, target):
    (sx, sy), (tx, ty) = source, target
    xdotool("mousemove", "--sync", str(sx), str(sy))
    xdotool("mousedown", "1")
    time.sleep(0.2)
    steps = 12
    for i in range(1, steps + 1):
        x = sx + (tx - sx) * i // steps
        y = sy + (ty - sy) * i // steps
        xdotool("mousemove", "--sync", str(x), str(y))
        time.sleep(0.05)
    time.sleep(0.3)
    xdotool("mouseup", "1")


def run_batch(screen, action, confirm, expected_lines, closing):
    screen.type_password("Password - use strong passwords unique to the app", PASSWORD)
    if confirm == "Encrypt":
        screen.type_password("Encrypt password check", PASSWORD)
    screen.press(action)
    screen.one("the confirmation", named("Cancel", "push button"))
    screen.press(confirm)
    report = wait_for("the report", lambda: screen.dialog_text(expected_lines[0]), 120)
    expected = "".join(line + "\n" for line in expected_lines) + closing
    if report != expected:
        raise Failure("report was %r, expected %r" % (report, expected))
    screen.press("OK")
    wait_for("the emptied selection list", lambda: screen.rows("Selected files") == [])


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def main():
    program = os.path.abspath(sys.argv[1])
    cli = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    work = tempfile.mkdtemp(prefix="brimsolet-e2e-files-")
    folders = {name: os.path.join(work, name) for name in ("in", "enc", "dec", "cli")}
    for folder in folders.values():
        os.makedirs(folder)
    inputs = {"alpha.txt": "Grüße aus der Datei.\nZweite Zeile\n".encode(),
              "beta.bin": bytes(range(256)) * 40}
    for name, content in inputs.items():
        with open(os.path.join(folders["in"], name), "wb") as f:
            f.write(content)

    session = Session(work)
    try:
        session.start(program)
        screen = FileScreen(session)
        screen.press("File Functions")
        screen.wait_label("Current directory or folder : /")

        # Browse to the inputs; one file by a double click, the other by a drag.
        screen.choose_folder("Select another drive or folder", folders["in"])
        screen.wait_label("Current directory or folder : " + folders["in"])
        wait_for("the listing", lambda: screen.rows("Files") == ["alpha.txt", "beta.bin"])
        double_click(*screen.cell_centre("Files", "alpha.txt"))
        alpha = os.path.join(folders["in"], "alpha.txt")
        beta = os.path.join(folders["in"], "beta.bin")
        wait_for("alpha.txt on the list", lambda: screen.rows("Selected files") == [alpha])
        drag(screen.cell_centre("Files", "beta.bin"), screen.centre(screen.table("Selected files")))
        wait_for("beta.bin on the list", lambda: screen.rows("Selected files") == [alpha, beta])

        screen.choose_folder("Select Write Directory / Folder", folders["enc"])
        screen.wait_label("Write Directory: " + folders["enc"])
        run_batch(screen, "Action Encrypt", "Encrypt",
                  ["Encrypted file based on input written to %s/%s.pelvar" % (folders["enc"], n)
                   for n in ("alpha.txt", "beta.bin")],
                  "\n\nAlways check anything you encrypt will decrypt before deleting the source "
                  "material.\n\nSelected files list to encrypt / decrypt will be cleared.  No "
                  "files are deleted by this action.")

        screen.press("Change from Encrypt to Decrypt")
        screen.one("the decrypt button", named("Action Decrypt", "push button"))
        screen.choose_folder("Select another drive or folder", folders["enc"])
        screen.wait_label("Current directory or folder : " + folders["enc"])
        wait_for("the encrypted files",
                 lambda: screen.rows("Files") == ["alpha.txt.pelvar", "beta.bin.pelvar"])
        for name in ("alpha.txt.pelvar", "beta.bin.pelvar"):
            double_click(*screen.cell_centre("Files", name))
        wait_for("both encrypted files on the list",
                 lambda: len(screen.rows("Selected files")) == 2)
        screen.choose_folder("Select Write Directory / Folder", folders["dec"])
        screen.wait_label("Write Directory: " + folders["dec"])
        run_batch(screen, "Action Decrypt", "Decrypt",
                  ["Checksums match. File decrypted and written to %s/%s" % (folders["dec"], n)
                   for n in ("alpha.txt", "beta.bin")],
                  "\n\nSelected files list to encrypt / decrypt will be cleared.  No files are "
                  "deleted by this action.")

        for name in inputs:
            if not same_bytes(os.path.join(folders["in"], name), os.path.join(folders["dec"], name)):
                raise Failure(name + " did not come back unchanged")

        if cli:
            password_file = os.path.join(work, "password")
            with open(password_file, "w") as f:
                f.write(PASSWORD)
            encrypted = [os.path.join(folders["enc"], n + ".pelvar") for n in inputs]
            done = subprocess.run([cli, "decrypt-files", "--password-file", password_file,
                                   "--write-dir", folders["cli"], *encrypted],
                                  capture_output=True, text=True, timeout=120)
            if done.returncode != 0:
                raise Failure("brimsolet-cli could not decrypt: " + done.stdout + done.stderr)
            for name in inputs:
                if not same_bytes(os.path.join(folders["in"], name),
                                  os.path.join(folders["cli"], name)):
                    raise Failure(name + " decrypted by brimsolet-cli differs")
        print("file screen end to end: passed")
        return 0
    except Failure as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        session.dump_logs()
        return 1
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
