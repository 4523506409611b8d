#!/usr/bin/python3
"""The window leaves no secret in its memory: the password typed on the keyboard, the keys it
derived, and the plaintext of the files it encrypted or decrypted.

Runs the bundle on the desktop that desktop_session.sh gives it and, as a user would, encrypts a
text (the password typed twice), decrypts the result (typed again), then on the file screen
encrypts a file and decrypts it again. After each action, once the result is shown and the
window is idle, the program is stopped (SIGSTOP), its whole memory is read through /proc/PID/mem
and searched, and it goes on (SIGCONT). The password fields are emptied on every action (the
default), so the password has no business anywhere then; the text screen shows its plaintext, so
only the file actions' plaintext is looked for. Before the first action of each screen, with the
password typed into both fields, the program is searched as well: the password may then stand
only in locked memory (the fields' secure buffers and the secure heap), never in memory that can
be swapped out.

Needs root: the program makes itself non-dumpable (window_memory.sh skips it otherwise).
Usage (inside a session bus): desktop_session.sh window_memory.py BUNDLE/brimsolet
"""

import os
import resource
import sys
import tempfile
import time

import pyatspi

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e_files"))
sys.path.insert(0, os.path.join(HERE, "..", "cli"))

import memory_scan  # noqa: E402
import pelvar_format  # noqa: E402
from desktop_tree import (Failure, named, sensitive, text_of, type_text, wait_for,  # noqa: E402
                          xdotool)
from file_batch_e2e import FileScreen, Session, double_click  # noqa: E402

# Typed on the keyboard: ASCII, distinctive (no run of 12 of its characters stands elsewhere).
PASSWORD = "Quartz-Kestrel-7341-Lichtenberg-Fjord-Marigold-Zephyr-9027"
TEXT = "Treffpunkt: alte Brücke, neun Uhr."
# The text actions run once per size (bytes of UTF-8): around the C library's ways of copying
# (vector registers up to a few KB, then string instructions) and one over the reading chunk.
TEXT_SIZES = (96, 192, 312, 960, 1900, 3800, 1200000)
LINE = "Das Protokoll vom 3. März: Zeuge Ödön Várkonyi sah die Fähre um 04:17 ablegen.\n"
PASSWORD_NAME = "Password - use strong passwords unique to the app"
CHECK_NAME = "Encrypt password check"


def plaintext(lines):
    return "".join("%05d %s" % (k, LINE) for k in range(lines)).encode("utf-8")


# The texts' line: not the files' (the text screen shows its texts, which then stand in GTK's
# buffers, while the files' plaintext is looked for everywhere).
TEXT_LINE = "Treffpunkt an der alten Brücke um neun, der Umschlag liegt im Fach C.\n"


def text_of_size(size):
    """A text of `size` bytes of UTF-8 (whole characters, no white space at its ends)."""
    lines = size // len(TEXT_LINE.encode("utf-8")) + 2
    data = "".join("%05d %s" % (k, TEXT_LINE) for k in range(lines)).encode("utf-8")[:size]
    text = data.decode("utf-8", "ignore").strip()
    return text + "x" * (size - len(text.encode("utf-8")))


def password_secrets():
    return memory_scan.text_secrets("password", PASSWORD, 12)


def plaintext_secrets():
    first = plaintext(1)
    return [memory_scan.Secret("plaintext", first, 16),
            memory_scan.Secret("plaintext line", LINE.encode("utf-8"), 16)]


def key_secret(encrypted, name):
    start = encrypted.index(pelvar_format.DELIMITER) + len(pelvar_format.DELIMITER)
    end = encrypted.index(pelvar_format.DELIMITER, start)
    mod = encrypted[start:end - len(pelvar_format.VERSION_TAG)]
    key = pelvar_format.derive_key(pelvar_format.units(PASSWORD), mod, pelvar_format.VERSION_TAG)
    return memory_scan.Secret(name, key, 12)


class Window(FileScreen):
    def activate(self):
        windows = xdotool("search", "--onlyvisible", "--pid", str(self.session.app.pid),
                          "--name", "^Brimsolet$").split()
        if windows:
            xdotool("windowactivate", "--sync", windows[-1])

    def type_password(self, name, text):
        """Types into a password field on the keyboard, as a user does."""
        field = self.one('the field "%s"' % name, named(name, "password text"))
        self.activate()
        field.queryComponent().grabFocus()
        wait_for("the focus in " + name, lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
        type_text(text, delay=15, timeout=60)
        wait_for("the typed password", lambda: field.queryText().characterCount == len(text))

    def text_field(self, name):
        return self.one('the field "%s"' % name, named(name, "text"))

    def idle(self):
        """Lets the main loop settle after a result is shown."""
        time.sleep(1.5)


def scan(step, screen, secrets, findings, typed=False):
    """Scans the idle program. With the password typed (`typed`), it must stand in locked memory,
    and only there; otherwise nowhere."""
    screen.idle()
    found, total = memory_scan.scan_stopped(screen.session.app.pid, secrets)
    print("%s: %s" % (step, memory_scan.report(found, total)), file=sys.stderr)
    if total < 1 << 20:
        raise Failure("hardly any memory was read")
    if typed:
        if not any(f.locked for f in found):
            raise Failure(step + ": the typed password is nowhere in locked memory")
        found = [f for f in found if not f.locked]
    findings.extend("%s: %s" % (step, f) for f in found)


def check_guarded(pid):
    """No core dump, and the secure heap locked (its 32 KiB at least)."""
    with open("/proc/%d/limits" % pid) as limits:
        core = [line.split()[4:6] for line in limits if line.startswith("Max core file size")]
    if core != [["0", "0"]]:
        raise Failure("the core size limit is %s, not 0" % core)
    with open("/proc/%d/status" % pid) as status:
        locked = [int(line.split()[1]) for line in status if line.startswith("VmLck:")]
    if not locked or locked[0] < 32:
        raise Failure("%s kB locked, not the secure heap's 32" % locked)


def text_actions(screen, findings):
    source = screen.text_field("Input")
    result = screen.text_field("Output")
    for index, size in enumerate((None,) + TEXT_SIZES):
        text = TEXT if size is None else text_of_size(size)
        what = "the short text" if size is None else "a text of %d bytes" % size
        screen.type_password(PASSWORD_NAME, PASSWORD)
        screen.type_password(CHECK_NAME, PASSWORD)
        source.queryEditableText().setTextContents(text)
        if index == 0:
            scan("with the password typed", screen, password_secrets(), findings, typed=True)
        screen.press("Encrypt")
        wait_for("the encrypted text", lambda: "have_a_nice_day=" in text_of(result), 120)
        wait_for("the end of the encryption", lambda: sensitive(
            screen.one("Encrypt", named("Encrypt", "push button"))))
        # Read once the encryption has ended: a long text goes into the field in steps.
        encrypted = text_of(result).strip()
        scan("after encrypting " + what, screen,
             password_secrets() + [key_secret(encrypted, "key")], findings)

        screen.press("Copy")
        screen.press("Clear & Paste")
        wait_for("the pasted text", lambda: text_of(source) == encrypted, 120)
        screen.type_password(PASSWORD_NAME, PASSWORD)
        screen.press("Decrypt")
        wait_for("the decrypted text", lambda: text_of(result) == text, 120)
        wait_for("the end of the decryption", lambda: sensitive(
            screen.one("Decrypt", named("Decrypt", "push button"))))
        scan("after decrypting " + what, screen,
             password_secrets() + [key_secret(encrypted, "key")], findings)


def file_actions(screen, folders, findings):
    content = plaintext(14000)  # over the reading chunk of 1 MiB
    name = "Отчёт über die Fähre 03.txt"
    with open(os.path.join(folders["in"], name), "wb") as f:
        f.write(content)

    screen.press("File Functions")
    screen.wait_label("Current directory or folder : /")
    screen.choose_folder("Select another drive or folder", folders["in"])
    wait_for("the listing", lambda: screen.rows("Files") == [name])
    double_click(*screen.cell_centre("Files", name))
    wait_for("the file on the list", lambda: len(screen.rows("Selected files")) == 1)
    screen.choose_folder("Select Write Directory / Folder", folders["enc"])
    screen.wait_label("Write Directory: " + folders["enc"])
    screen.type_password(PASSWORD_NAME, PASSWORD)
    screen.type_password(CHECK_NAME, PASSWORD)
    scan("with the password typed on the file screen", screen, password_secrets(), findings,
         typed=True)
    screen.press("Action Encrypt")
    screen.one("the confirmation", named("Cancel", "push button"))
    screen.press("Encrypt")
    wait_for("the report", lambda: screen.dialog_text("Encrypted file based on input"), 120)
    with open(os.path.join(folders["enc"], name + ".pelvar"), encoding="ascii") as f:
        encrypted = f.read()
    scan("after encrypting the file", screen,
         password_secrets() + plaintext_secrets() + [key_secret(encrypted, "key")], findings)
    screen.press("OK")
    wait_for("the emptied selection list", lambda: screen.rows("Selected files") == [])

    screen.press("Change from Encrypt to Decrypt")
    screen.one("the decrypt button", named("Action Decrypt", "push button"))
    screen.choose_folder("Select another drive or folder", folders["enc"])
    wait_for("the encrypted file", lambda: screen.rows("Files") == [name + ".pelvar"])
    double_click(*screen.cell_centre("Files", name + ".pelvar"))
    wait_for("the file on the list", lambda: len(screen.rows("Selected files")) == 1)
    screen.choose_folder("Select Write Directory / Folder", folders["dec"])
    screen.wait_label("Write Directory: " + folders["dec"])
    screen.type_password(PASSWORD_NAME, PASSWORD)
    screen.press("Action Decrypt")
    screen.one("the confirmation", named("Cancel", "push button"))
    screen.press("Decrypt")
    wait_for("the report", lambda: screen.dialog_text("Checksums match."), 120)
    with open(os.path.join(folders["dec"], name), "rb") as f:
        if f.read() != content:
            raise Failure("the file did not come back unchanged")
    scan("after decrypting the file", screen,
         password_secrets() + plaintext_secrets() + [key_secret(encrypted, "key")], findings)
    screen.press("OK")


def main():
    program = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="brimsolet-memory-")
    folders = {name: os.path.join(work, name) for name in ("in", "enc", "dec")}
    for folder in folders.values():
        os.makedirs(folder)
    findings = []
    # The program is to lower the core size limit itself: it starts with none.
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    with Session(work) as session:
        session.start(program)
        screen = Window(session)
        check_guarded(session.app.pid)
        text_actions(screen, findings)
        file_actions(screen, folders, findings)
        if findings:
            raise Failure("secrets left in memory:\n  " + "\n  ".join(findings))
        print("the window left no secret in memory")
        return 0
    return 1  # the failure is reported on leaving the session


if __name__ == "__main__":
    sys.exit(main())
