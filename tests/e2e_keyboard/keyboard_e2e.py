#!/usr/bin/python3
"""The program driven by the keyboard alone, as a user without a pointer drives it.

Runs the real bundle on the desktop that desktop_session.sh gives it, in one theme, and uses only
xdotool's keys: at start the focus is in the password field; the user types the password and its
check, moves with Tab to the input, types a text and encrypts it with Enter; copies the result and
pastes it back, types the password again and decrypts. Messages, the About text, the warning and
the batch's
confirmation and report are found by their roles (alert, dialog) in the accessibility tree and
read; Escape closes them. On the file screen the user picks a folder in the desktop's chooser,
adds two files from the list with the arrow keys and Enter, chooses the write directory, cancels
the confirmation with Escape, runs the batch and acknowledges the report; the encrypted files are
checked with brimsolet-cli when it is given. The accessibility tree is only read, never acted on.
Screenshots of every screen and dialog are written to the screenshots folder.

Usage (inside a session bus, e.g. dbus-run-session):
    desktop_session.sh keyboard_e2e.py BUNDLE/brimsolet --theme default|dark|high_contrast
        --screenshots DIR [--cli BUNDLE/brimsolet-cli]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_tree import (Failure, application, dialog_text, find_all, has_state,  # noqa: E402
                          key, one_showing, row_texts, shot, showing, text_of, type_checked,
                          type_text, wait_for, windows)

PASSWORD = "Rw5#28hQ9z4x-uP306182Vk"
TEXT = "Meet me at the old bridge at nine. Grüße, Ωμέγα."
PASSWORD_NAME = "Password - use strong passwords unique to the app"
CHECK_NAME = "Encrypt password check"
THEMES = {"default": None, "dark": "Adwaita:dark", "high_contrast": "HighContrast"}


class Program:
    def __init__(self, program, theme, work, shots):
        self.work = work
        self.shots = shots
        # The folder chooser starts in the program's working folder, so that a typed path is
        # taken as it is; the setting lives in a configuration folder of this run only.
        config = os.path.join(work, "config", "glib-2.0", "settings")
        os.makedirs(config)
        with open(os.path.join(config, "keyfile"), "w") as f:
            f.write("[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n")
        env = dict(os.environ, GSETTINGS_BACKEND="keyfile",
                   XDG_CONFIG_HOME=os.path.join(work, "config"))
        env.pop("GTK_THEME", None)
        if THEMES[theme]:
            env["GTK_THEME"] = THEMES[theme]
        self.log = open(os.path.join(work, "brimsolet.log"), "w")
        self.proc = subprocess.Popen([program], env=env, cwd=work, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        self.app = wait_for("the program on the accessibility bus",
                            lambda: application(self.proc.pid), 60)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()

    def shot(self, name):
        shot(self.shots, name)

    # ---- Reading the accessibility tree ----

    def focused(self):
        nodes = find_all(self.app, lambda n: has_state(n, pyatspi.STATE_FOCUSED) and
                         n.getRoleName() != "table cell")
        return nodes[-1] if nodes else None

    def focused_name(self):
        node = self.focused()
        return node.name if node else None

    def expect_focus(self, name):
        wait_for('the focus on "%s" (it is on "%s")' % (name, self.focused_name()),
                 lambda: self.focused_name() == name, 10)

    def one(self, what, predicate):
        return wait_for(what, lambda: one_showing(self.app, predicate))

    def named(self, role, name):
        return self.one('%s "%s"' % (role, name),
                        lambda n: n.getRoleName() == role and n.name == name)

    def dialog(self, role, name):
        """The open dialog of that role whose name begins with `name`."""
        return self.one('%s "%s"' % (role, name),
                        lambda n: n.getRoleName() == role and n.name.startswith(name))

    def no_dialog(self):
        wait_for("the dialogs to close", lambda: not find_all(
            self.app, lambda n: n.getRoleName() in ("alert", "dialog") and
            has_state(n, pyatspi.STATE_SHOWING)), 10)

    def rows(self, table_name):
        return row_texts(self.named("table", table_name))

    # ---- Moving by keyboard ----

    def tab_to(self, name, back=False, limit=40):
        """Presses Tab (Shift+Tab when `back`) until the control named `name` has the focus."""
        for _ in range(limit):
            if self.focused_name() == name:
                return
            before = self.focused_name()
            key("shift+Tab" if back else "Tab")
            try:
                wait_for("the focus to move", lambda: self.focused_name() != before, 3)
            except Failure:
                pass  # a single control: the focus stays
        raise Failure('Tab never reached "%s"' % name)

    def location_text(self):
        """The text of the folder chooser's focused location field, once it shows one."""
        choosers = windows(self.app, "file chooser")
        fields = find_all(choosers[0], lambda n: n.getRoleName() == "text" and showing(n) and
                          has_state(n, pyatspi.STATE_FOCUSED)) if choosers else []
        return text_of(fields[0]) if fields else None

    def choose_folder(self, button, path):
        self.tab_to(button)
        key("Return")
        wait_for("the folder chooser", lambda: windows(self.app, "file chooser"))
        time.sleep(0.5)
        key("ctrl+l")
        time.sleep(0.3)
        type_checked(path, self.location_text)
        time.sleep(0.3)
        key("Return")
        wait_for("the folder chooser to close", lambda: not windows(self.app, "file chooser"))
        self.expect_focus(button)


def text_screen(p):
    p.expect_focus(PASSWORD_NAME)  # where the keyboard starts
    p.shot("01-text-screen")
    type_text(PASSWORD)
    p.tab_to(CHECK_NAME)
    type_text(PASSWORD)
    p.tab_to("Input")
    source = p.named("text", "Input")
    if type_checked(TEXT, lambda: text_of(source)) != TEXT:
        raise Failure("the input reads " + repr(text_of(source)))

    p.tab_to("Encrypt", back=True)
    key("Return")
    output = p.named("text", "Output")
    encrypted = wait_for("the encrypted text", lambda: text_of(output).strip(), 120)
    if "have_a_nice_day=" not in encrypted or " " in encrypted:
        raise Failure("not an encrypted text: " + encrypted)
    p.expect_focus("Encrypt")  # back from the wait overlay
    p.shot("02-encrypted")

    p.tab_to("Copy")
    key("Return")
    p.tab_to("Clear & Paste", back=True)
    key("Return")
    wait_for("the pasted encrypted text", lambda: text_of(source) == encrypted, 10)

    # Decrypt with the password fields emptied on action: a message, read and closed with Escape.
    p.tab_to("Decrypt", back=True)
    key("Return")
    alert = p.dialog("alert", "Password min length is 16")
    if dialog_text(alert) != "Password min length is 16, max length is 100.":
        raise Failure("the message reads " + repr(dialog_text(alert)))
    p.expect_focus("OK")
    p.shot("03-message")
    key("Escape")
    p.no_dialog()
    p.expect_focus("Decrypt")

    p.tab_to(PASSWORD_NAME, back=True)
    type_text(PASSWORD)
    p.tab_to("Decrypt")
    key("Return")
    wait_for("the decrypted text", lambda: text_of(output) == TEXT, 120)
    p.expect_focus("Decrypt")
    p.shot("04-decrypted")

    # The About text: a dialog named after its entry, scrolled with the keyboard.
    p.tab_to("About, Important!", back=True)
    key("Return")
    about = p.dialog("dialog", "About, Important!")
    if not dialog_text(about).startswith("You may need to scroll to the bottom"):
        raise Failure("the About dialog reads " + repr(dialog_text(about)[:80]))
    p.shot("05-about")
    key("End")
    p.shot("06-about-end")
    key("Escape")
    p.no_dialog()
    p.expect_focus("About, Important!")



def file_screen(p, folders, names):
    p.tab_to("File Functions", back=True)
    key("Return")
    wait_for("the file screen", lambda: p.named("push button", "Text Functions"))
    p.expect_focus(PASSWORD_NAME)
    p.shot("08-file-screen")
    type_text(PASSWORD)
    p.tab_to(CHECK_NAME)
    type_text(PASSWORD)

    p.choose_folder("Select another drive or folder", folders["in"])
    wait_for("the listing", lambda: p.rows("Files") == names)
    p.tab_to("Files")
    key("Return")  # the first row
    key("Down", "Return")
    wanted = [os.path.join(folders["in"], n) for n in names]
    wait_for("both files on the list", lambda: p.rows("Selected files") == wanted)
    key("Return")  # the same file again: the warning, read and closed with Escape
    warning = p.dialog("alert", "Warning!")
    if "File is already on list." not in dialog_text(warning):
        raise Failure("the warning reads " + repr(dialog_text(warning)))
    p.shot("09-warning")
    key("Escape")
    p.no_dialog()
    p.expect_focus("Files")

    p.choose_folder("Select Write Directory / Folder", folders["enc"])
    p.tab_to("Action Encrypt", back=True)
    key("Return")
    question = p.dialog("alert", "Are you sure, make encrypted files(s)")
    if "The input files will not be altered or deleted" not in dialog_text(question):
        raise Failure("the confirmation reads " + repr(dialog_text(question)))
    p.expect_focus("Cancel")
    p.shot("10-confirmation")
    key("Escape")  # answers Cancel
    p.no_dialog()
    p.expect_focus("Action Encrypt")
    if os.listdir(folders["enc"]):
        raise Failure("a cancelled batch wrote " + repr(os.listdir(folders["enc"])))

    key("Return")
    p.dialog("alert", "Are you sure, make encrypted files(s)")
    p.tab_to("Encrypt")
    key("Return")
    report = p.dialog("alert", "Report")
    text = dialog_text(report)
    for name in names:
        line = "Encrypted file based on input written to %s/%s.pelvar" % (folders["enc"], name)
        if line not in text:
            raise Failure("the report lacks %r: %r" % (line, text))
    p.expect_focus("OK")
    p.shot("11-report")
    key("Escape")  # the report stays until it is acknowledged
    time.sleep(0.5)
    p.dialog("alert", "Report")
    key("Return")
    p.no_dialog()
    wait_for("the emptied selection list", lambda: p.rows("Selected files") == [])
    p.shot("12-after-batch")


def check_with_cli(cli, folders, inputs, work):
    password_file = os.path.join(work, "password")
    with open(password_file, "w") as f:
        f.write(PASSWORD)
    encrypted = [os.path.join(folders["enc"], n + ".pelvar") for n in inputs]
    done = subprocess.run([cli, "decrypt-files", "--password-file", password_file,
                           "--write-dir", folders["cli"], *encrypted],
                          capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise Failure("brimsolet-cli could not decrypt: " + done.stdout + done.stderr)
    for name, content in inputs.items():
        with open(os.path.join(folders["cli"], name), "rb") as f:
            if f.read() != content:
                raise Failure(name + " decrypted by brimsolet-cli differs")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--theme", choices=sorted(THEMES), default="default")
    parser.add_argument("--screenshots", required=True)
    parser.add_argument("--cli")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("FAIL: no display (run it through tests/support/desktop_session.sh)",
              file=sys.stderr)
        return 1

    work = tempfile.mkdtemp(prefix="brimsolet-e2e-keyboard-")
    folders = {name: os.path.join(work, name) for name in ("in", "enc", "cli")}
    for folder in folders.values():
        os.makedirs(folder)
    inputs = {"résumé.txt": "Zeile eins\nZeile zwei\n".encode(),
              "Отчёт.pdf": bytes(range(256)) * 16 + b"\x00"}
    for name, content in inputs.items():
        with open(os.path.join(folders["in"], name), "wb") as f:
            f.write(content)

    shutil.rmtree(args.screenshots, ignore_errors=True)
    program = None
    try:
        program = Program(os.path.abspath(args.program), args.theme, work, args.screenshots)
        text_screen(program)
        # Listed by character codes, as the browser sorts them.
        file_screen(program, folders, sorted(inputs))
        if args.cli:
            check_with_cli(args.cli, folders, inputs, work)
        print("keyboard end to end (%s theme): passed; screenshots in %s" %
              (args.theme, args.screenshots))
        return 0
    except Failure as failure:
        print("FAIL (%s theme): %s" % (args.theme, failure), file=sys.stderr)
        if program:
            program.shot("failure")
            with open(os.path.join(work, "brimsolet.log")) as f:
                log = f.read().strip()
            if log:
                print("--- brimsolet.log\n" + log, file=sys.stderr)
        return 1
    finally:
        if program:
            program.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
