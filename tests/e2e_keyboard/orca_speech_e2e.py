#!/usr/bin/python3
"""What a screen reader really says: the real bundle with Orca, whose speech is read from its
debug log ("SPEECH OUTPUT: ..." lines; no sound is needed).

Runs inside desktop_session.sh (an X server, openbox, the accessibility bus). Checks that Orca
speaks, once each: the write directory chosen, the batch's question and its report lines when
they open (and the wait overlay without the logo's word after its sentence), a folder opened from
the list with its entries, a file added to the list and taken off it with the count left, a
failed text decryption and a successful one, what "Copy" and "Clear & Paste" did, and the new
state of "Change This" when it is pressed; and that no GTK or ATK critical warning was printed
meanwhile (the program runs with G_DEBUG=fatal-criticals, so one would end it).

Usage: desktop_session.sh orca_speech_e2e.py BUNDLE/brimsolet
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_files"))
import pyatspi  # noqa: E402
from desktop_tree import (Failure, find_all, named, showing, wait_for, windows,  # noqa: E402
                          xdotool)
from file_batch_e2e import PASSWORD, FileScreen, Session  # noqa: E402

PROGRAM = sys.argv[1]
# An utterance may span lines; its voice settings follow it.
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)' ?\[?\{'established", re.DOTALL)


class Orca:
    """Orca with preferences of its own, its speech read back from its debug log."""

    def __init__(self, session, work):
        self.log = os.path.join(work, "orca-debug.log")
        prefs = os.path.join(work, "orca-prefs")
        os.makedirs(prefs)
        # Orca's debug file is block-buffered: what it said last would stay in the buffer. It
        # runs with that file opened line-buffered. It speaks to no speech server: it logs each
        # utterance all the same, and a speech-dispatcher that cannot open a sound device (a
        # machine without one) would hold Orca up at its first word, so that it said nothing more.
        launcher = ("import builtins, runpy, sys\n"
                    "import orca.settings\n"
                    "orca.settings.speechFactoryModules = []\n"
                    "orca.settings.speechServerFactory = None\n"
                    "plain = builtins.open\n"
                    "def lines(file, mode='r', buffering=-1, *args, **kwargs):\n"
                    "    if file == sys.argv[-1] and 'w' in mode:\n"
                    "        buffering = 1\n"
                    "    return plain(file, mode, buffering, *args, **kwargs)\n"
                    "builtins.open = lines\n"
                    "sys.argv[0] = 'orca'\n"
                    "runpy.run_path('/usr/bin/orca', run_name='__main__')\n")
        self.proc = session.spawn("orca", ["/usr/bin/python3", "-c", launcher, "--replace",
                                           "--user-prefs", prefs, "--debug-file", self.log])
        self.seen = 0
        self.program = None
        wait_for("Orca to start", lambda: os.path.exists(self.log) and self.spoken_all(), 60)
        time.sleep(3)
        self.mark()

    def spoken_all(self):
        with open(self.log, errors="replace") as f:
            return [m.group(1) for m in SPEECH.finditer(f.read())] or [""]

    def mark(self):
        """From here on, only what is said later counts."""
        self.seen = len(self.spoken_all())

    def said(self):
        return " | ".join(self.spoken_all()[self.seen:])

    def expect(self, what, texts, timeout=15):
        """Waits until Orca has said every one of `texts` since the last mark."""
        try:
            wait_for(what, lambda: all(t in self.said() for t in texts), timeout)
        except Failure:
            if os.environ.get("ORCA_LOG_COPY"):
                shutil.copy(self.log, os.environ["ORCA_LOG_COPY"])
            raise Failure("Orca did not say %s: it said %r (the program %s)" % (
                what, self.said(), "runs" if self.program is None or self.program.poll() is None
                else "ended with %s" % self.program.returncode))
        print("Orca said %s: %r" % (what, self.said()))

    def expect_once(self, what, text, timeout=15):
        """Waits until Orca has said `text` since the last mark, then (a moment later, when a
        repetition would have come) checks that it was said once: in one utterance, and once in
        it."""
        self.expect(what, [text], timeout)
        time.sleep(2)
        said = self.spoken_all()[self.seen:]
        times = sum(utterance.count(text) for utterance in said)
        if times != 1:
            raise Failure("Orca said %s %d times: %r" % (what, times, said))


def activate(proc):
    window = xdotool("search", "--sync", "--onlyvisible", "--pid", str(proc.pid), "--name",
                     "^brimsolet$").split()
    if window:
        xdotool("windowactivate", "--sync", window[-1])


def choose_write_folder(screen, path):
    """Chooses the write directory: its path put into the chooser's location field, accepted."""
    screen.press("Select Write Directory / Folder")
    wait_for("the folder chooser", lambda: windows(screen.app, "file chooser"))
    window = xdotool("search", "--sync", "--onlyvisible", "--pid", str(screen.proc.pid),
                     "--name", "^Choose the folder to write to$").split()
    xdotool("windowactivate", "--sync", window[-1])
    xdotool("key", "--clearmodifiers", "ctrl+l")
    # The field may start empty (the chooser opens on Recent for a user with no recent folder).
    wait_for("the location field", lambda: screen.location_text() is not None)
    chooser = windows(screen.app, "file chooser")[0]
    field = find_all(chooser, lambda n: n.getRoleName() == "text" and showing(n) and
                     n.getState().contains(pyatspi.STATE_FOCUSED))[0]
    field.queryEditableText().setTextContents(path + "/")
    time.sleep(0.5)
    xdotool("key", "--clearmodifiers", "Return")
    wait_for("the folder chooser to close", lambda: not windows(screen.app, "file chooser"))


def focus_and_press(screen, name):
    """Gives the button the keyboard focus and presses it with Return, as a keyboard user does."""
    button = screen.one('a button "%s"' % name, named(name, "push button"))
    button.queryComponent().grabFocus()
    time.sleep(0.5)
    xdotool("key", "--clearmodifiers", "Return")


def main():
    work = tempfile.mkdtemp(prefix="orca-speech-")
    with Session(work) as session:
        os.environ["G_DEBUG"] = "fatal-criticals"
        orca = Orca(session, work)
        inputs = [os.path.join(work, name) for name in ("Отчёт.txt", "photo.jpg")]
        for path in inputs:
            with open(path, "w", encoding="utf-8") as f:
                f.write("content of " + path)
        out = os.path.join(work, "out")
        os.makedirs(out)

        # A file batch: the report's lines are spoken when it opens.
        proc = session.start(PROGRAM, ["--encrypt", *inputs])
        screen = FileScreen(session, proc)
        orca.program = proc
        if os.environ.get("ORCA_GDB_LOG"):  # for finding a critical warning's origin
            subprocess.Popen(["gdb", "-p", str(proc.pid), "-batch", "-ex", "continue", "-ex",
                              "thread apply all bt"], stdout=open(os.environ["ORCA_GDB_LOG"], "w"),
                             stderr=subprocess.STDOUT)
            time.sleep(3)
        activate(proc)
        wait_for("the files given on the list", lambda: screen.rows("Selected files") == inputs)
        orca.mark()
        choose_write_folder(screen, out)
        screen.wait_label("Write Directory: " + out)
        orca.expect_once("the write directory", "Write Directory: " + out)
        screen.type_password("Password - use strong passwords unique to the app", PASSWORD)
        screen.type_password("Encrypt password check", PASSWORD)
        activate(proc)
        orca.mark()
        focus_and_press(screen, "Action Encrypt")
        screen.one("the confirmation", named("Cancel", "push button"))
        orca.expect_once("the question", "Are you sure, make encrypted files(s)")
        orca.mark()
        xdotool("key", "--clearmodifiers", "Tab")
        time.sleep(0.3)
        xdotool("key", "--clearmodifiers", "Return")  # "Encrypt"
        lines = ["Encrypted file based on input written to %s.pelvar" % os.path.join(out, n)
                 for n in ("Отчёт.txt", "photo.jpg")]
        screen.one("the report", named("Report", "alert"))
        orca.expect("the report's lines", lines, 45)
        orca.expect_once("the report", lines[0])
        for utterance in orca.spoken_all()[orca.seen:]:
            if "Please wait" in utterance and utterance.rstrip(" .").endswith("brimsolet"):
                raise Failure("the wait overlay ends with the logo's word: %r" % utterance)
        orca.mark()
        xdotool("key", "--clearmodifiers", "Return")  # "OK"
        time.sleep(1)

        # The file list, read row by row as Orca walks it, into a folder and back up: the folder
        # it shows is told as the list's description.
        os.makedirs(os.path.join(work, "Папка 写真"))
        files = screen.one("the file list", named("Files", "table"))
        files.queryComponent().grabFocus()
        time.sleep(0.5)
        orca.mark()
        for key in ["Down", "Down", "Up", "End", "Home"]:
            xdotool("key", "--clearmodifiers", key)
            time.sleep(0.4)
        screen.press("Select another drive or folder")
        wait_for("the folder chooser", lambda: windows(screen.app, "file chooser"))
        xdotool("key", "--clearmodifiers", "Escape")
        wait_for("the folder chooser to close", lambda: not windows(screen.app, "file chooser"))
        for _ in range(3):
            screen.press("Refresh File List")
            time.sleep(0.5)
        files.queryComponent().grabFocus()
        for key in ["Down", "Down", "Return", "Down", "Up"]:
            xdotool("key", "--clearmodifiers", key)
            time.sleep(0.4)
        screen.press("Go Up One Level")
        time.sleep(1)
        if proc.poll() is not None:
            raise Failure("the program ended (status %s) while Orca read the file list"
                          % proc.returncode)
        print("Orca read the file list: %r" % orca.said()[:400])

        # A folder opened from the list (Enter on its row) is told with its entries; a file added
        # from it, and taken off the list again, with the count left on the list.
        folder = os.path.join(work, "Отчёты 2024")
        os.makedirs(folder)
        with open(os.path.join(folder, "заметка.txt"), "w", encoding="utf-8") as f:
            f.write("a note")
        screen.wait_label("Current directory or folder : " + work)
        orca.mark()
        focus_and_press(screen, "Clear")
        orca.expect_once("the list cleared", "The list and the write directory are cleared.")
        # A message of one line is said once, not as its name and again as its description.
        orca.mark()
        focus_and_press(screen, "Action Encrypt")
        orca.expect_once("the empty list's message", "No files selected for action.")
        xdotool("key", "--clearmodifiers", "Return")
        wait_for("the message closed",
                 lambda: not find_all(screen.app, lambda n: n.getRoleName() == "alert"))
        orca.mark()
        focus_and_press(screen, "Refresh File List")
        orca.expect_once("the folder refreshed", "Folder " + os.path.basename(work) + ", ")
        files = screen.table("Files")
        files.queryComponent().grabFocus()
        time.sleep(0.5)
        xdotool("key", "--clearmodifiers", "Home")
        for _ in range(screen.rows("Files").index("Отчёты 2024")):
            xdotool("key", "--clearmodifiers", "Down")
            time.sleep(0.2)
        time.sleep(0.5)
        orca.mark()
        xdotool("key", "--clearmodifiers", "Return")
        orca.expect_once("the folder opened", "Folder Отчёты 2024, 1 entry")
        wait_for("the folder's file", lambda: screen.rows("Files") == ["заметка.txt"])
        orca.mark()
        xdotool("key", "--clearmodifiers", "Return")
        orca.expect_once("the file added", "Added заметка.txt. 1 file on the list.")
        selected = screen.table("Selected files")
        selected.queryComponent().grabFocus()
        time.sleep(0.5)
        orca.mark()
        xdotool("key", "--clearmodifiers", "Return")
        orca.expect_once("the file taken off", "Removed заметка.txt. No files on the list.")
        orca.mark()
        focus_and_press(screen, "Go Up One Level")
        orca.expect_once("the folder above", "Folder " + os.path.basename(work) + ", ")

        # "Change This" tells its state, and its new state when pressed.
        orca.mark()
        focus_and_press(screen, "Change This")
        orca.expect("the toggle's new state", ["Passwords not cleared on action"])
        xdotool("key", "--clearmodifiers", "Return")
        time.sleep(1)

        # The text screen: a wrong password's failure, then a decryption.
        screen.press("Text Functions")
        time.sleep(1)
        encrypted = subprocess.run(
            ["bash", "-c", 'printf "%s" "$1" | "$2" encrypt-text --password-fd 3 3<<<"$3"',
             "bash", "a secret note", os.path.join(os.path.dirname(PROGRAM), "brimsolet-cli"),
             PASSWORD], capture_output=True, text=True, timeout=60).stdout.strip()
        if "have_a_nice_day=" not in encrypted:
            raise Failure("brimsolet-cli gave no encrypted text")
        text_input = screen.one("the input field", named("Input", "text"))
        text_input.queryEditableText().setTextContents(encrypted)
        screen.type_password("Password - use strong passwords unique to the app",
                             "a wrong password, long enough")
        orca.mark()
        focus_and_press(screen, "Decrypt")
        orca.expect_once("the failed decryption", "Failed to decrypt.", 30)
        screen.type_password("Password - use strong passwords unique to the app", PASSWORD)
        orca.mark()
        focus_and_press(screen, "Decrypt")
        orca.expect("the decryption", ["Decrypted text in Output"], 30)

        # "Copy" and "Clear & Paste" tell how much they copied and pasted. A decrypted text's copy
        # is told in a message (it is marked as secret), which Escape closes.
        orca.mark()
        focus_and_press(screen, "Copy")
        orca.expect_once("the copy", "Copied 13 characters from Output")
        xdotool("key", "--clearmodifiers", "Escape")
        wait_for("the message closed",
                 lambda: not find_all(screen.app, lambda n: n.getRoleName() == "alert"))
        orca.mark()
        focus_and_press(screen, "Clear & Paste")
        orca.expect_once("the paste", "Pasted 13 characters into Input")
        if proc.poll() is not None:
            raise Failure("the program ended (status %s): a critical warning?" % proc.returncode)
        with open(session.logs["brimsolet"], errors="replace") as f:
            log = f.read()
        if "CRITICAL" in log:
            raise Failure("critical warnings: " + log)
        print("no critical warnings")
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
