#!/usr/bin/python3
"""The file screen end to end, as a user drives it, on the real bundle, with file names as users'
disks hold them (accents, Cyrillic, CJK, combining marks, a byte that is no UTF-8, a line break,
a leading dash).

Runs the program on the desktop that desktop_session.sh gives it, goes to the file screen,
browses to a folder with the folder chooser (typing its path), adds one file by a double click,
another by dragging it onto the selection list and more by dragging them from a second GTK
program that offers text/uri-list (uri_source.py) with a folder and a remote URI among them,
chooses a write directory, encrypts, changes the mode, decrypts the encrypted files into another
folder, and finds the outputs identical to the inputs under the inputs' own names. The encrypted
files are also decrypted with brimsolet-cli when it is given. Then the program is started as
"Open with" starts it, with files as arguments, and opens on the file screen with them listed.
Last, a batch of a large file is followed on the wait overlay and stopped by its "Cancel" from the
keyboard, and another by closing the window: nothing is written, no input touched.

Usage (inside a session bus, e.g. dbus-run-session):
    desktop_session.sh file_batch_e2e.py BUNDLE/brimsolet [BUNDLE/brimsolet-cli]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_tree import (Failure, application, find_all, named, one_showing,  # noqa: E402
                          row_texts, sensitive, showing, wait_for, windows, xdotool)

PASSWORD = "correct horse battery staple"


class Session:
    def __init__(self, work):
        self.work = work
        self.procs = []
        self.logs = {}
        self.app = None

    def start(self, program, arguments=(), name="brimsolet"):
        """Starts the program (with `arguments` after its name, bytes or text)."""
        if not os.environ.get("DISPLAY"):
            raise Failure("no display (run it through tests/support/desktop_session.sh)")
        proc = self.spawn(name, [program, *arguments], cwd=self.work)
        if self.app is None:
            self.app = proc
        return proc

    def spawn(self, name, argv, stdout=None, **kwargs):
        log = open(os.path.join(self.work, name + ".log"), "w")
        self.logs[name] = log.name
        proc = subprocess.Popen(argv, stdout=stdout or log, stderr=log, **kwargs)
        self.procs.append(proc)
        return proc

    def __enter__(self):
        return self

    def __exit__(self, kind, failure, traceback):
        """Ends the programs and removes the work folder; a Failure is reported, with the
        programs' logs, and goes no further."""
        if isinstance(failure, Failure):
            print("FAIL: %s" % failure, file=sys.stderr)
            self.dump_logs()
        self.close()
        shutil.rmtree(self.work, ignore_errors=True)
        return isinstance(failure, Failure)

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
            with open(path, errors="replace") as f:
                text = f.read().strip()
            if text:
                print("--- " + name + "\n" + text, file=sys.stderr)


class FileScreen:
    """The program's windows as a user sees them through the accessibility tree."""

    def __init__(self, session, proc=None):
        self.session = session
        self.proc = proc or session.app
        self.app = wait_for("the program on the accessibility bus",
                            lambda: application(self.proc.pid, "brimsolet"))

    def frame(self):
        frames = windows(self.app, "frame")
        return frames[0] if frames else None

    def one(self, what, predicate, root=None):
        return wait_for(what, lambda: one_showing(root or self.frame(), predicate))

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
        return row_texts(self.table(table_name))

    def cell_centre(self, table_name, text):
        table = self.table(table_name)
        cells = find_all(table, named(text, "table cell"))
        if not cells:
            raise Failure('no row "%s" in "%s"' % (text, table_name))
        return self.centre(cells[0])

    def centre(self, node):
        x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return x + w // 2, y + h // 2

    def type_password(self, name, text):
        field = self.one('the field "%s"' % name, named(name, "password text"))
        field.queryEditableText().setTextContents(text)

    def choose_folder(self, button, path):
        """Opens the folder chooser with `button` and types the folder's path into it."""
        self.press(button)
        wait_for("the folder chooser", lambda: windows(self.app, "file chooser"))
        window = xdotool("search", "--sync", "--onlyvisible", "--pid",
                         str(self.proc.pid), "--name", "^Choose the folder to ").split()
        if window:
            xdotool("windowactivate", "--sync", window[-1])
        xdotool("key", "--clearmodifiers", "ctrl+l")
        time.sleep(0.3)
        # xdotool types a letter outside the keyboard map by remapping a key, which now and
        # then loses the letter on a busy machine: what the field shows is read back, and the
        # path typed again (over the whole field) until it is there.
        for attempt in range(4):
            if attempt:
                xdotool("key", "--clearmodifiers", "ctrl+a")
            xdotool("type", "--delay", "30", path)
            time.sleep(0.5)
            typed = wait_for("the location field", self.location_text)
            if typed.startswith(path):
                break
        else:
            raise Failure("could not type %r into the folder chooser (it shows %r)" % (path, typed))
        # The chooser completes a typed folder with its only subfolder, selected: a user drops
        # that completion before accepting.
        xdotool("key", "Delete")
        time.sleep(0.2)
        xdotool("key", "Return")
        wait_for("the folder chooser to close", lambda: not windows(self.app, "file chooser"))

    def location_text(self):
        """The text of the folder chooser's location field, once it shows one."""
        choosers = windows(self.app, "file chooser")
        fields = find_all(choosers[0], lambda n: n.getRoleName() == "text" and showing(n) and
                          n.getState().contains(pyatspi.STATE_FOCUSED)) if choosers else []
        return fields[0].queryText().getText(0, -1) if fields else None

    def dialog_text(self, containing):
        labels = find_all(self.frame(), lambda n: n.getRoleName() == "label" and
                          containing in n.name and showing(n))
        return labels[0].name if labels else None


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
    """Runs a batch; `expected_lines` are its report's lines with the names as the lists show
    them, which the report shows escaped (reported())."""
    expected_lines = [reported(line) for line in expected_lines]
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


def shown(path):
    """What the screen shows for a path given as bytes (GLib's display names)."""
    return os.fsdecode(path).encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def in_list(path):
    """What the lists show for a path given as bytes: its shown form, escaped as the report
    escapes it, so that a name is never obeyed (nor read out raw by a screen reader)."""
    return reported(shown(path))


def reported(text):
    """A shown text as the report shows it: a backslash doubled, a line feed, tab or carriage
    return as \\n, \\t, \\r, every other control character (C0, DEL, C1, U+2028, U+2029) as
    \\xHH for each of its UTF-8 bytes."""
    out = []
    for ch in text:
        if ch in "\\\n\t\r":
            out.append({"\\": "\\\\", "\n": "\\n", "\t": "\\t", "\r": "\\r"}[ch])
        elif ord(ch) < 0x20 or 0x7F <= ord(ch) < 0xA0 or ch in "\u2028\u2029":
            out.append("".join("\\x%02x" % b for b in ch.encode("utf-8")))
        else:
            out.append(ch)
    return "".join(out)


def uri(path):
    return "file://" + urllib.parse.quote_from_bytes(os.fsencode(path))


def start_uri_source(session, uris, x, y):
    """The second program: a window at x, y whose button drags these URIs."""
    listing = os.path.join(session.work, "uris")
    with open(listing, "w") as f:
        f.write("".join(u + "\n" for u in uris))
    out = open(os.path.join(session.work, "uri_source.out"), "w")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "uri_source.py")
    proc = session.spawn("uri_source", ["/usr/bin/python3", source, listing, str(x), str(y)],
                         stdout=out)
    window = wait_for("the second program's window", lambda: xdotool(
        "search", "--onlyvisible", "--pid", str(proc.pid), "--name", "^uri source$").split())
    xdotool("windowmove", "--sync", window[-1], str(x), str(y))
    xdotool("windowraise", window[-1])
    return proc, out.name


def window_centre(pid, title):
    window = xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", title).split()[-1]
    geometry = dict(line.split("=") for line in xdotool(
        "getwindowgeometry", "--shell", window).split())
    return (int(geometry["X"]) + int(geometry["WIDTH"]) // 2,
            int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2)


def progress_value(screen):
    """The overlay's progress bar's value (0 to 1), or None while it shows none."""
    bars = find_all(screen.frame(), lambda n: named("Progress", "progress bar")(n) and showing(n))
    return bars[0].queryValue().currentValue if bars else None


def start_large_batch(screen, out):
    """Chooses `out` as the write directory, starts the encryption and waits until the overlay
    shows the first, large file being read."""
    screen.choose_folder("Select Write Directory / Folder", out)
    screen.wait_label("Write Directory: " + out)
    screen.type_password("Password - use strong passwords unique to the app", PASSWORD)
    screen.type_password("Encrypt password check", PASSWORD)
    screen.press("Action Encrypt")
    screen.one("the confirmation", named("Cancel", "push button"))
    screen.press("Encrypt")
    screen.wait_label("1 of 2: Видео отпуск.mov")
    wait_for("the bar to move", lambda: (progress_value(screen) or 0) > 0)


def cancel_and_close(session, program, work):
    """A batch of a large file, followed on the overlay and stopped by its "Cancel" from the
    keyboard; then one stopped by closing the window. Neither leaves a file in the write
    directory or touches an input."""
    folder, out = os.path.join(work, "large"), os.path.join(work, "large out")
    os.makedirs(folder)
    os.makedirs(out)
    large, small = os.path.join(folder, "Видео отпуск.mov"), os.path.join(folder, "note.txt")
    block = os.urandom(1 << 20)
    with open(large, "wb") as f:
        for i in range(1024):  # 1 GiB: seconds of work, the cancel comes well before its end
            f.write(bytes([i % 256]) + block[1:])
    with open(small, "wb") as f:
        f.write(b"a small note\n")
    size, small_bytes = os.path.getsize(large), open(small, "rb").read()

    def untouched():
        if os.listdir(out):
            raise Failure("a stopped batch left %r in the write directory" % os.listdir(out))
        if os.path.getsize(large) != size or open(small, "rb").read() != small_bytes:
            raise Failure("a stopped batch changed an input")

    proc = session.start(program, [large, small], name="large")
    screen = FileScreen(session, proc)
    wait_for("the files given on the list",
             lambda: screen.rows("Selected files") == [large, small])
    start_large_batch(screen, out)
    cancel = screen.one('the overlay\'s "Cancel"', named("Cancel", "push button"))
    if not cancel.getState().contains(pyatspi.STATE_FOCUSED):
        raise Failure('the overlay\'s "Cancel" does not have the focus')
    window = xdotool("search", "--onlyvisible", "--pid", str(proc.pid), "--name",
                     "^brimsolet$").split()[-1]
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "Return")
    report = wait_for("the report", lambda: screen.dialog_text("Not processed"), 60)
    expected = ("Not processed, the batch was cancelled: %s\n"
                "Not processed, the batch was cancelled: %s\n" % (large, small) +
                "\n\nAlways check anything you encrypt will decrypt before deleting the source "
                "material.\n\nThe batch was cancelled: the files not processed stay on the list "
                "to encrypt / decrypt, the others are taken off it.  No files are deleted by this "
                "action.")
    if report != expected:
        raise Failure("report was %r, expected %r" % (report, expected))
    untouched()
    screen.press("OK")
    # Neither file was processed: both stay on the list.
    wait_for("the report to close", lambda: screen.dialog_text("Not processed") is None)
    rows = screen.rows("Selected files")
    if rows != [large, small]:
        raise Failure("after a cancel the list holds %r" % rows)
    proc.terminate()
    proc.wait(10)

    # Closing the window: the question, "Stop and close", and the window goes.
    proc = session.start(program, [large, small], name="large_close")
    screen = FileScreen(session, proc)
    wait_for("the files given on the list",
             lambda: screen.rows("Selected files") == [large, small])
    start_large_batch(screen, out)
    window = xdotool("search", "--onlyvisible", "--pid", str(proc.pid), "--name",
                     "^brimsolet$").split()[-1]
    subprocess.run(["wmctrl", "-i", "-c", window], check=True, timeout=20)
    wait_for("the question", lambda: screen.dialog_text("Files are still being"))
    screen.press("Stop and close")
    try:
        status = proc.wait(30)
    except subprocess.TimeoutExpired:
        raise Failure("the window did not close after \"Stop and close\"")
    if status != 0:
        raise Failure("the program ended with status %d" % status)
    untouched()


def main():
    program = os.path.abspath(sys.argv[1])
    cli = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    work = tempfile.mkdtemp(prefix="brimsolet-e2e-files-")
    folders = {name: os.path.join(work, folder) for name, folder in
               (("in", "in"), ("enc", "enc Шифр"), ("dec", "dec Расшифр"), ("cli", "cli"))}
    for folder in folders.values():
        os.makedirs(folder)
    os.makedirs(os.path.join(folders["in"], "Папка"))
    # By a double click, by a drag within the program, by a drop from the second program.
    clicked, dragged = "Grüße.txt", "Отчёт.bin"
    dropped = ["写真 #1.jpg", os.fsdecode(b"bad\xff.bin"), "-dash.txt", "new\nline.txt",
               "e\u0301te\u0301.txt"]
    contents = [b"Gr\xc3\xbc\xc3\x9fe aus der Datei.\nZweite Zeile\n", bytes(range(256)) * 40,
                b"", b"x" * 15, b"y" * 16, b"z" * 17, b"\x00\xff" * 4096]
    inputs = dict(zip([clicked, dragged] + dropped, contents))
    for name, content in inputs.items():
        with open(os.path.join(os.fsencode(folders["in"]), os.fsencode(name)), "wb") as f:
            f.write(content)
    path = {name: os.path.join(folders["in"], name) for name in inputs}

    with Session(work) as session:
        session.start(program)
        screen = FileScreen(session)
        screen.press("File Functions")
        screen.wait_label("Current directory or folder : /")

        # Browse to the inputs; one file by a double click, one by a drag.
        screen.choose_folder("Select another drive or folder", folders["in"])
        screen.wait_label("Current directory or folder : " + folders["in"])
        names = sorted(in_list(n) for n in list(inputs) + ["Папка"])
        wait_for("the listing", lambda: sorted(screen.rows("Files")) == names)
        double_click(*screen.cell_centre("Files", clicked))
        wait_for(clicked + " on the list",
                 lambda: screen.rows("Selected files") == [path[clicked]])
        drag(screen.cell_centre("Files", dragged), screen.centre(screen.table("Selected files")))
        wait_for(dragged + " on the list", lambda: screen.rows("Selected files") ==
                 [path[clicked], path[dragged]])

        # The rest from another program, with a pipe, a remote file and a name already listed.
        # (In a folder of its own: the folder chooser later shows the work folder's entries.)
        os.mkdir(os.path.join(work, "special"))
        pipe = os.path.join(work, "special", "pipe")
        os.mkfifo(pipe)
        uris = [uri(path[n]) for n in dropped] + [
            uri(pipe), "sftp://host/x.txt", uri(path[clicked])]
        source, source_out = start_uri_source(session, uris, 80, 850)
        drag(window_centre(source.pid, "^uri source$"),
             screen.centre(screen.table("Selected files")))
        listed = [path[clicked], path[dragged]] + [path[n] for n in dropped]
        wait_for("the dropped files on the list",
                 lambda: screen.rows("Selected files") == [in_list(p) for p in listed])
        expected = ("Not added to the list:\n\nFile with same name already on list.\n    " +
                    path[clicked] +
                    "\n\nNot a file on this computer:\n    sftp://host/x.txt" +
                    "\n\nNot a regular file (a device, pipe or socket):\n    " + pipe)
        message = wait_for("the message about skipped items",
                           lambda: screen.dialog_text("Not added to the list:"))
        if message != expected:
            raise Failure("skip message was %r, expected %r" % (message, expected))
        screen.press("OK")
        wait_for("the second program to see the drop end",
                 lambda: "drag-end" in open(source_out).read())
        if open(source_out).read() != "drag-end copy\n":
            raise Failure("the drop was not a copy: " + open(source_out).read())
        source.terminate()

        screen.choose_folder("Select Write Directory / Folder", folders["enc"])
        screen.wait_label("Write Directory: " + folders["enc"])
        run_batch(screen, "Action Encrypt", "Encrypt",
                  [shown("Encrypted file based on input written to %s/%s.pelvar" %
                         (folders["enc"], os.path.basename(p))) for p in listed],
                  "\n\nAlways check anything you encrypt will decrypt before deleting the source "
                  "material.\n\nSelected files list to encrypt / decrypt will be cleared.  No "
                  "files are deleted by this action.")

        screen.press("Change from Encrypt to Decrypt")
        screen.one("the decrypt button", named("Action Decrypt", "push button"))
        screen.choose_folder("Select another drive or folder", folders["enc"])
        screen.wait_label("Current directory or folder : " + folders["enc"])
        encrypted = [in_list(n + ".pelvar") for n in inputs]
        wait_for("the encrypted files", lambda: sorted(screen.rows("Files")) == sorted(encrypted))
        for name in screen.rows("Files"):
            double_click(*screen.cell_centre("Files", name))
            time.sleep(0.5)
        wait_for("every encrypted file on the list",
                 lambda: len(screen.rows("Selected files")) == len(inputs))
        # The names in the order listed, as the lists show them before the report escapes them.
        unlisted = {in_list(n): shown(n) for n in inputs}
        order = [unlisted[os.path.basename(p)[:-len(".pelvar")]]
                 for p in screen.rows("Selected files")]
        screen.choose_folder("Select Write Directory / Folder", folders["dec"])
        screen.wait_label("Write Directory: " + folders["dec"])
        run_batch(screen, "Action Decrypt", "Decrypt",
                  ["Checksums match. File decrypted and written to %s/%s" % (folders["dec"], n)
                   for n in order],
                  "\n\nSelected files list to encrypt / decrypt will be cleared.  No files are "
                  "deleted by this action.")

        for name in inputs:
            if not same_bytes(os.path.join(folders["in"], name), os.path.join(folders["dec"], name)):
                raise Failure(repr(name) + " did not come back unchanged under its own name")

        if cli:
            password_file = os.path.join(work, "password")
            with open(password_file, "w") as f:
                f.write(PASSWORD)
            encrypted = [os.path.join(folders["enc"], n + ".pelvar") for n in inputs]
            done = subprocess.run([cli, "decrypt-files", "--password-file", password_file,
                                   "--write-dir", folders["cli"], *encrypted],
                                  capture_output=True, timeout=120)
            if done.returncode != 0:
                raise Failure("brimsolet-cli could not decrypt: %r %r" % (done.stdout, done.stderr))
            for name in inputs:
                if not same_bytes(os.path.join(folders["in"], name),
                                  os.path.join(folders["cli"], name)):
                    raise Failure(repr(name) + " decrypted by brimsolet-cli differs")

        # "Open with": started with files, a folder and a missing file as its arguments (the
        # first relative to its working folder, one as a URI). The folder is one row that says
        # how many files it holds.
        second = session.start(program, [os.path.join("in", dragged), uri(path[dropped[1]]),
                                         folders["dec"], os.path.join(work, "missing.txt")],
                               name="open_with")
        opened = FileScreen(session, second)
        opened.wait_label("Current directory or folder : " + folders["in"])
        folder_row = "%s — %d files, " % (folders["dec"], len(os.listdir(folders["dec"])))
        wait_for("the files and the folder given on the list",
                 lambda: opened.rows("Selected files")[:2] ==
                 [in_list(path[dragged]), in_list(path[dropped[1]])] and
                 len(opened.rows("Selected files")) == 3 and
                 opened.rows("Selected files")[2].startswith(folder_row))
        message = wait_for("the message about skipped arguments",
                           lambda: opened.dialog_text("Not added to the list:"))
        expected = ("Not added to the list:\n\nNot found:\n    " +
                    os.path.join(work, "missing.txt"))
        if message != expected:
            raise Failure("skip message was %r, expected %r" % (message, expected))

        cancel_and_close(session, program, work)
        print("file screen end to end: passed")
        return 0
    return 1  # the failure is reported on leaving the session


if __name__ == "__main__":
    sys.exit(main())
