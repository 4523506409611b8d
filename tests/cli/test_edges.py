"""brimsolet-cli at its edges, through the real tool: names that hold control characters or
bytes that are no UTF-8 are shown and never obeyed, every stopping signal and a closed pipe end
a batch with its report and nothing partial (also where the folder has no unnamed temporary
files), a standard error nobody reads holds nothing up, the password source is bounded, the
write folder is opened once per batch, decrypted files are private, and a file the system
refused says why."""

import fcntl
import os
import re
import resource
import signal
import subprocess
import termios
import threading
import time
import unittest

import pelvar_format as pf
from cli_support import CLI, PASSWORD, SANITIZED, Scratch, length_refused, load_vectors, run

# A preloaded library that makes every open with O_TMPFILE fail, as on FUSE and network mounts.
NO_TMPFILE = os.environ.get("NO_TMPFILE", "")
# The password source's cap (cli/password.h).
PASSWORD_SOURCE_LIMIT = 4096


# The characters that reorder the text around them on screen (bidirectional controls).
BIDI_CONTROLS = {0x061C, 0x200E, 0x200F, *range(0x202A, 0x202F), *range(0x2066, 0x206A)}


def shown(name):
    """The shown form of a name's bytes, written apart from the tool from its documentation."""
    out, at = [], 0
    named = {0x0A: "\\n", 0x09: "\\t", 0x0D: "\\r", 0x5C: "\\\\"}
    while at < len(name):
        for length in (1, 2, 3, 4):
            try:
                ch = name[at:at + length].decode("utf-8")
                break
            except UnicodeDecodeError:
                ch = None
        if ch is None or len(ch) != 1:
            out.append("\\x%02x" % name[at])
            at += 1
            continue
        cp = ord(ch)
        raw = name[at:at + length]
        if cp in named:
            out.append(named[cp])
        elif cp < 0x20 or 0x7F <= cp <= 0x9F or cp in (0x2028, 0x2029) or cp in BIDI_CONTROLS:
            out.append("".join("\\x%02x" % b for b in raw))
        else:
            out.append(ch)
        at += length
    return "".join(out)


# Names as a hostile or merely unlucky disk holds them: every kind of control character, in
# several scripts, and bytes that are not UTF-8.
NAMES = [
    b"nl\nEncrypted file based on input written to ELSEWHERE",
    b"title\x1b]2;PWNED\x07.txt",
    b"wipe\x1b[2J\x1b[3J\x1b[HFAKE.txt",
    b"cr\rFile not found: x",
    b"tab\there \x0b\x0c\x01\x1f.txt",
    b"del\x7f.txt",
    "csi\u009b31m and nel\u0085.txt".encode(),
    "line\u2028separator\u2029.txt".encode(),
    "Отчёт\n2026.pdf".encode(),
    "写真\x1b[31m.jpg".encode(),
    "تقرير\r.txt".encode(),
    b"bad\xff\xfe utf8\xc0\xaf.bin",
    b"cut \xe2\x82 euro.txt",
    b"back\\slash\\n.txt",
    "emoji \U0001F600\u009b.txt".encode(),
] + [
    # Every bidirectional control, in the names of the scripts they serve and in names they
    # disguise ("invoice_<U+202E>fdp.exe" would read "invoice_exe.pdf").
    "invoice_\u202efdp.exe".encode(),
    "\u062a\u0642\u0631\u064a\u0631\u061c_2026.pdf".encode(),
    "\u05d3\u05d5\u05d7\u200e(1).txt".encode(),
    "photo\u200f.jpg".encode(),
    "\u202a\u0642\u0627\u0626\u0645\u0629.csv".encode(),
    "\u202b\u05e8\u05e9\u05d9\u05de\u05d4\u202c.csv".encode(),
    "\u202d\u05e9\u05dc\u05d5\u05dd.txt".encode(),
    "\u2066notes\u2069 \u2067\u0645\u0644\u0641\u2069 \u2068x\u2069.md".encode(),
]


def unit_ends(shown_name):
    """Where each character or escape of a shown name ends (and 0)."""
    ends, at = [0], 0
    while at < len(shown_name):
        if shown_name[at] == "\\":
            at += 4 if shown_name[at + 1] == "x" else 2
        else:
            at += 1
        ends.append(at)
    return ends


def report_lines(stdout):
    return stdout.split(b"\n")[:-1]


def check_harmless(test, data):
    """No control character but line feeds, and well-formed UTF-8: nothing a terminal obeys,
    nothing that reorders what follows."""
    text = data.decode("utf-8")  # raises on ill-formed bytes
    for ch in text:
        test.assertFalse(ord(ch) < 0x20 and ch != "\n", repr(text))
        test.assertFalse(0x7F <= ord(ch) <= 0x9F, repr(text))
        test.assertNotIn(ord(ch), BIDI_CONTROLS, repr(text))


class EscapedNames(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.cleanup)
        self.inputs = [self.scratch.write(os.fsdecode(b"in/" + name), name) for name in NAMES]

    def test_one_line_per_input_and_nothing_obeyed(self):
        out = self.scratch.mkdir("out")
        back = self.scratch.mkdir("back")
        result = run(["encrypt-files", "--write-dir", out] + self.inputs)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = report_lines(result.stdout)
        self.assertEqual(len(lines), len(NAMES))
        check_harmless(self, result.stdout)
        for line, name in zip(lines, NAMES):
            self.assertEqual(line.decode(), "Encrypted file based on input written to %s/%s.pelvar"
                             % (out, shown(name)))
        encrypted = [os.path.join(os.fsencode(out), name + b".pelvar") for name in NAMES]
        result = run(["decrypt-files", "--write-dir", back] + [os.fsdecode(p) for p in encrypted])
        self.assertEqual(result.returncode, 0, result.stderr)
        check_harmless(self, result.stdout)
        for line, name in zip(report_lines(result.stdout), NAMES):
            self.assertEqual(line.decode(), "Checksums match. File decrypted and written to %s/%s"
                             % (back, shown(name)))
        for name in NAMES:
            with open(os.path.join(os.fsencode(back), name), "rb") as f:
                self.assertEqual(f.read(), name)

    def test_missing_and_refused_names(self):
        missing = [os.fsdecode(self.scratch.path.encode() + b"/gone/" + name + b".pelvar")
                   for name in NAMES]
        for command in ("encrypt-files", "decrypt-files"):
            with self.subTest(command):
                result = run([command, "--write-dir", self.scratch.mkdir("out")] + missing +
                             self.inputs)
                self.assertEqual(result.returncode, 1)
                check_harmless(self, result.stdout)
                lines = report_lines(result.stdout)
                self.assertEqual(len(lines), 2 * len(NAMES))
                for line, path in zip(lines, missing):
                    self.assertEqual(line.decode(), "File not found: " + shown(os.fsencode(path)))
                if command == "decrypt-files":
                    for line, path in zip(lines[len(NAMES):], self.inputs):
                        self.assertEqual(line.decode(), "File %s does not have the correct .pelvar"
                                         " extension" % shown(os.fsencode(path)))

    def test_the_progress_line_shows_names_and_cuts_them_between_characters(self):
        # Each name alone in a batch, drawn at its end; long names are cut at the width.
        long_names = [b"\xc3\xbc" * 80 + name for name in NAMES]
        inputs = self.inputs + [self.scratch.write(os.fsdecode(b"in/" + n), b"x" * 1000)
                                for n in long_names]
        for path in inputs:
            with self.subTest(path=path):
                out = self.scratch.mkdir("out%d" % len(os.listdir(self.scratch.path)))
                result = run(["encrypt-files", "--progress", "--write-dir", out, path])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stderr.endswith(b"\n"))
                for draw in result.stderr[:-1].split(b"\r")[1:]:
                    self.assertTrue(draw.endswith(b"\x1b[K"), draw)
                    check_harmless(self, draw[:-3])
                    self.assertLessEqual(len(draw) - 3, 79)
                name = shown(os.fsencode(os.path.basename(path)))
                last = result.stderr[:-1].split(b"\r")[-1].decode()
                self.assertTrue(last.startswith("1 of 1: "), last)
                drawn = last[len("1 of 1: "):last.index(" [")]
                self.assertTrue(name.startswith(drawn), (name, drawn))
                # Cut before a character or an escape, never inside one.
                self.assertIn(len(drawn), unit_ends(name), (name, drawn))

    def test_a_name_turned_around_is_shown_as_its_bytes(self):
        # Written out here, apart from shown().
        name = "invoice_\u202efdp.exe"
        path = self.scratch.write("in/" + name, b"not a program")
        out = self.scratch.mkdir("out")
        result = run(["encrypt-files", "--progress", "--write-dir", out, path])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode(), "Encrypted file based on input written to "
                         "%s/invoice_\\xe2\\x80\\xaefdp.exe.pelvar\n" % out)
        last = result.stderr[:-1].split(b"\r")[-1].decode()
        self.assertTrue(last.startswith("1 of 1: invoice_\\xe2\\x80\\xaefdp.exe ["), last)

    def test_usage_errors_show_arguments_escaped(self):
        result = subprocess.run([CLI, b"x\x1b]2;PWNED\x07\n"], capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"unknown command 'x\\x1b]2;PWNED\\x07\\n'", result.stderr)
        check_harmless(self, result.stderr)

    def test_extra_arguments_of_a_text_command_are_counted_never_shown(self):
        # Passwords typed where the tool takes none, in several scripts and with controls.
        secrets = ["correct horse battery staple", "\u041f\u0430\u0440\u043e\u043b\u044c 2026",
                   "\u05e1\u05d5\u05d3\u05d9 \u0633\u0631\u064a", "x\x1b]2;PWNED\x07"]
        for command, args, extra in (("encrypt-text", secrets[:1], 1),
                                     ("decrypt-text", secrets[1:3], 2),
                                     ("encrypt-text", [secrets[3], "--", "-x"], 2),
                                     ("decrypt-text", ["--password-fd", "0"] + secrets, 4)):
            with self.subTest(command=command, extra=extra):
                result = subprocess.run([CLI, command] + args, input=b"text",
                                        capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                errors = result.stderr.decode()
                self.assertTrue(errors.startswith(
                    "brimsolet-cli: %s takes no further argument: %d extra given (not shown: it "
                    "may be a password)\nusage: brimsolet-cli " % (command, extra)), errors)
                for secret in secrets:
                    for part in [secret, shown(secret.encode())] + secret.split():
                        self.assertNotIn(part, errors)


def started(args, stderr=subprocess.DEVNULL, preload=False, stdout=subprocess.PIPE):
    read_end, write_end = os.pipe()
    os.write(write_end, PASSWORD.encode())
    os.close(write_end)
    env = dict(os.environ)
    if preload:
        env["LD_PRELOAD"] = NO_TMPFILE
    try:
        return subprocess.Popen([CLI, args[0], "--password-fd", str(read_end)] + args[1:],
                                stdout=stdout, stderr=stderr, pass_fds=(read_end,), env=env)
    finally:
        os.close(read_end)


def writing(pid, folder, at_least):
    """Whether the process holds a file in `folder` with at least `at_least` bytes in it."""
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            link = "/proc/%d/fd/%s" % (pid, fd)
            target = os.readlink(link)
            if target.startswith(folder + "/") and os.stat(link).st_size >= at_least:
                return True
    except OSError:
        pass
    return False


def wait_until(condition, seconds=60):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.002)
    return True


class Stopping(unittest.TestCase):
    """Every signal that stops a batch, at several points, on a folder with and without
    unnamed temporary files: the report has a line per FILE, the exit status is 1, nothing
    stands under a target name but the finished files, and no temporary file is left."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = Scratch()
        contents = {"first.txt": b"first file", "gro\u00df.bin": os.urandom(64 << 20),
                    "last.txt": b"last file"}
        cls.inputs = [cls.scratch.write("in/" + name, data) for name, data in contents.items()]
        enc = cls.scratch.mkdir("enc")
        assert run(["encrypt-files", "--write-dir", enc] + cls.inputs).returncode == 0
        cls.encrypted = [os.path.join(enc, os.path.basename(p) + ".pelvar") for p in cls.inputs]

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def folders(self):
        yield "unnamed temporary files", False
        if NO_TMPFILE and not SANITIZED:
            yield "hidden temporary names", True

    @unittest.skipUnless(os.geteuid() == 0, "the tool is not dumpable: only root may see the "
                         "file it is writing, to signal it there (CI runs this as root)")
    def test_every_signal_at_several_points(self):
        points = {
            # As soon as the large file's output holds something.
            "early in the large file": 1,
            # Well into it.
            "late in the large file": 48 << 20,
        }
        for folder, preload in self.folders():
            for signal_ in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
                for command, files, suffix in (("encrypt-files", self.inputs, ".pelvar"),
                                               ("decrypt-files", self.encrypted, "")):
                    for point, size in points.items():
                        with self.subTest(folder=folder, signal=signal_.name, command=command,
                                          point=point):
                            out = self.scratch.mkdir("out%d" % len(os.listdir(self.scratch.path)))
                            process = started([command, "--write-dir", out] + files,
                                              preload=preload)
                            first = os.path.join(out, "first.txt" + suffix)
                            self.assertTrue(wait_until(lambda: os.path.exists(first)
                                                       and writing(process.pid, out, size)))
                            process.send_signal(signal_)
                            report, _ = process.communicate(timeout=60)
                            self.assertEqual(process.returncode, 1)
                            lines = report.decode().splitlines()
                            self.assertEqual(len(lines), 3, lines)
                            self.assertTrue(lines[0].endswith(first), lines)
                            for line, path in zip(lines[1:], files[1:]):
                                self.assertEqual(
                                    line, "Not processed, the batch was cancelled: " + path)
                            self.assertEqual(os.listdir(out), ["first.txt" + suffix])

    def test_a_closed_standard_error_stops_only_the_progress_line(self):
        for folder, preload in self.folders():
            for command, files in (("encrypt-files", self.inputs),
                                   ("decrypt-files", self.encrypted)):
                with self.subTest(folder=folder, command=command):
                    out = self.scratch.mkdir("out%d" % len(os.listdir(self.scratch.path)))
                    process = started([command, "--progress", "--write-dir", out] + files,
                                      stderr=subprocess.PIPE, preload=preload)
                    # The reader takes a few bytes and goes, as `| head -c 10` does.
                    process.stderr.read(10)
                    process.stderr.close()
                    report = process.stdout.read()
                    process.stdout.close()
                    process.wait(timeout=120)
                    self.assertEqual(process.returncode, 0)
                    self.assertEqual(len(report.decode().splitlines()), 3)
                    self.assertEqual(len(os.listdir(out)), 3)

    def test_a_closed_standard_output_fails_the_batch_but_never_kills_it(self):
        for command, files in (("encrypt-files", self.inputs), ("decrypt-files", self.encrypted)):
            with self.subTest(command=command):
                out = self.scratch.mkdir("out%d" % len(os.listdir(self.scratch.path)))
                read_end, write_end = os.pipe()
                os.close(read_end)
                process = started([command, "--write-dir", out] + files, stdout=write_end,
                                  stderr=subprocess.PIPE)
                os.close(write_end)
                _, errors = process.communicate(timeout=120)
                self.assertEqual(process.returncode, 1)
                self.assertIn(b"cannot write to standard output: Broken pipe", errors)
                self.assertEqual(len(os.listdir(out)), 3)


def full_pipe():
    """A pipe that nobody reads, cut to one page and filled: a write to it waits for good.
    Returns its two ends; the write end is blocking, as a shell's pipe is."""
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
    os.set_blocking(write_end, False)
    try:
        while True:
            os.write(write_end, b"earlier output ")
    except BlockingIOError:
        pass
    os.set_blocking(write_end, True)
    return read_end, write_end


def stopped_terminal():
    """A terminal whose output is stopped, as Ctrl+S stops it: a write to it waits until it is
    started again. Returns its two ends (the program's is the second)."""
    master, slave = os.openpty()
    termios.tcflow(slave, termios.TCOOFF)
    return master, slave


class FullStandardError(unittest.TestCase):
    """Standard error a pipe that nobody reads and that is full, or a stopped terminal: the
    progress line's updates are dropped, never waited for; the batch ends with its report, a
    signal stops it as always, and once a signal has stopped it, the reasons for failed files
    wait for room only so long."""

    KINDS = {"a full pipe": full_pipe, "a stopped terminal": stopped_terminal}

    @classmethod
    def setUpClass(cls):
        cls.scratch = Scratch()
        contents = {"first.txt": b"first file", "gro\u00df.bin": os.urandom(64 << 20),
                    "last.txt": b"last file"}
        cls.inputs = [cls.scratch.write("in/" + name, data) for name, data in contents.items()]
        enc = cls.scratch.mkdir("enc")
        assert run(["encrypt-files", "--write-dir", enc] + cls.inputs).returncode == 0
        cls.encrypted = [os.path.join(enc, os.path.basename(p) + ".pelvar") for p in cls.inputs]

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def start(self, kind, args):
        """The tool with `args`, its standard error of the kind named; the other end stays
        open, unread, until the test ends."""
        reader, writer = self.KINDS[kind]()
        self.addCleanup(os.close, reader)
        try:
            return started(args, stderr=writer)
        finally:
            os.close(writer)

    def ended(self, process, seconds=60):
        """The report, once the process has ended (a failure if it has not after `seconds`)."""
        try:
            report, _ = process.communicate(timeout=seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail("still running after %d s with a full standard error" % seconds)
        return report.decode().splitlines()

    def out(self):
        return self.scratch.mkdir("out%d" % len(os.listdir(self.scratch.path)))

    def test_the_batch_ends_with_its_report(self):
        names = [os.path.basename(p) for p in self.inputs]
        for kind in self.KINDS:
            for command, files, targets in (("encrypt-files", self.inputs,
                                             [n + ".pelvar" for n in names]),
                                            ("decrypt-files", self.encrypted, names)):
                with self.subTest(kind=kind, command=command):
                    out = self.out()
                    process = self.start(kind, [command, "--progress", "--write-dir", out] + files)
                    lines = self.ended(process)
                    self.assertEqual(process.returncode, 0, lines)
                    self.assertEqual(len(lines), 3, lines)
                    for line, target in zip(lines, targets):
                        self.assertTrue(line.endswith(" " + os.path.join(out, target)), line)
                    self.assertEqual(sorted(os.listdir(out)), sorted(targets))

    def test_a_signal_stops_the_batch_as_always(self):
        for kind in self.KINDS:
            with self.subTest(kind=kind):
                out = self.out()
                process = self.start(kind, ["encrypt-files", "--progress", "--write-dir", out] +
                                     self.inputs)
                first = os.path.join(out, "first.txt.pelvar")
                # Inside the large file (where the tool's files can be seen: as root).
                self.assertTrue(wait_until(lambda: os.path.exists(first) and (
                    os.geteuid() != 0 or writing(process.pid, out, 1))))
                process.send_signal(signal.SIGTERM)
                lines = self.ended(process)
                self.assertEqual(process.returncode, 1)
                self.assertEqual(len(lines), 3, lines)
                self.assertTrue(lines[0].endswith(first), lines)
                for line, path in zip(lines[1:], self.inputs[1:]):
                    self.assertEqual(line, "Not processed, the batch was cancelled: " + path)
                self.assertEqual(os.listdir(out), ["first.txt.pelvar"])

    def test_the_reasons_wait_for_room_only_so_long_once_a_signal_came(self):
        for kind in self.KINDS:
            with self.subTest(kind=kind):
                # A missing write directory: the report, then its reason on standard error,
                # which waits.
                missing = self.scratch("missing%d" % len(os.listdir(self.scratch.path)))
                process = self.start(kind, ["encrypt-files", "--no-progress", "--write-dir",
                                            missing] + self.inputs[::2])
                self.assertEqual(len([process.stdout.readline() for _ in self.inputs[::2]]), 2)
                process.send_signal(signal.SIGTERM)
                self.ended(process)
                self.assertEqual(process.returncode, 1)


class PasswordSource(unittest.TestCase):
    def test_a_password_of_a_length_that_does_not_fit_is_refused_with_the_rule(self):
        scratch = Scratch()
        self.addCleanup(scratch.cleanup)
        source = scratch.write("in/\u0434\u0430\u043d\u043d\u044b\u0435.txt", b"data")
        out = scratch.mkdir("out")
        commands = [(["encrypt-text"], "Nothing done, error code 000."),
                    (["decrypt-text"], "Nothing done, error code 000."),
                    (["encrypt-files", "--write-dir", out, source],
                     "Nothing done, error code 000."),
                    (["decrypt-files", "--write-dir", out, source + ".pelvar"],
                     "Nothing done, error code 000")]
        sources = [(b"", "empty"),
                   (" \n\t\u3000\ufeff\n".encode(), "empty"),
                   # 15 characters; 15 UTF-16 units (what the format counts) in 8 characters
                   ("\u041f\u0430\u0440\u043e\u043b\u044c \u043f\u0430\u0440\u043e\u043b"
                    "\u044c \u043f".encode(), "too short"),
                   (("\U0001F511" * 7 + "a").encode(), "too short"),
                   # 101 characters; 101 units in 100 characters
                   (b"a" * 101 + b"\n", "too long"),
                   (("\u05e1" * 99 + "\U0001F511").encode(), "too long")]
        for args, message in commands:
            for password, problem in sources:
                with self.subTest(command=args[0], password=password):
                    result = run(args, stdin=b"text", password=password)
                    self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                                     (1, b"", length_refused(message, problem) + "\n"))
        # Just long enough, and just short enough, counted as the format counts.
        for password in ("\U0001F511" * 8, "\u05e1" * 98 + "\U0001F511" + " \n"):
            with self.subTest(password=password):
                result = run(["encrypt-text"], stdin=b"text", password=password)
                self.assertEqual((result.returncode, result.stderr), (0, b""))

    def test_endless_and_oversized_sources_are_refused_at_once(self):
        scratch = Scratch()
        self.addCleanup(scratch.cleanup)
        bad_start = scratch.write("bad-start", b"\xff" + b"x" * (64 << 20))
        long_file = scratch.write("long", b" " * PASSWORD_SOURCE_LIMIT + PASSWORD.encode())
        fits = scratch.write("fits", b"\n" * (PASSWORD_SOURCE_LIMIT - len(PASSWORD) - 2) +
                             PASSWORD.encode() + b"\n\n")
        cases = [(["--password-file", "/dev/zero"], "longer than 4096 bytes"),
                 (["--password-file", "/dev/urandom"], "not valid UTF-8"),
                 (["--password-file", bad_start], "not valid UTF-8"),
                 (["--password-file", long_file], "longer than 4096 bytes")]
        for args, reason in cases:
            with self.subTest(args[1]):
                result = subprocess.run([CLI, "encrypt-text"] + args, stdin=subprocess.DEVNULL,
                                        capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                self.assertIn(reason.encode(), result.stderr)
        # An endless pipe: the tool stops reading by itself (the test would hang otherwise).
        writer = subprocess.Popen(["yes"], stdout=subprocess.PIPE)
        try:
            result = subprocess.run([CLI, "encrypt-text", "--password-fd", "3"],
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                                    pass_fds=(3,), preexec_fn=lambda: os.dup2(
                                        writer.stdout.fileno(), 3))
        finally:
            writer.kill()
            writer.wait()
            writer.stdout.close()
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"longer than 4096 bytes", result.stderr)
        # Exactly the cap, white space and all, is a password.
        encrypted = subprocess.run([CLI, "encrypt-text", "--password-file", fits], input=b"text",
                                   capture_output=True, timeout=60)
        self.assertEqual(encrypted.returncode, 0, encrypted.stderr)
        self.assertEqual(run(["decrypt-text"], stdin=encrypted.stdout).stdout, b"text")


class WriteFolder(unittest.TestCase):
    def test_a_folder_swapped_during_the_batch_receives_nothing_new(self):
        scratch = Scratch()
        self.addCleanup(scratch.cleanup)
        inputs = [scratch.write("in/one.txt", b"one"), scratch.write("in/two.bin",
                                                                      os.urandom(64 << 20)),
                  scratch.write("in/three.txt", b"three")]
        out, moved, elsewhere = scratch("out"), scratch("moved"), scratch.mkdir("elsewhere")
        os.mkdir(out)
        process = started(["encrypt-files", "--write-dir", out] + inputs)
        self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(out, "one.txt.pelvar"))))
        os.rename(out, moved)
        os.symlink(elsewhere, out)
        report, _ = process.communicate(timeout=120)
        self.assertEqual(process.returncode, 0)
        self.assertEqual(os.listdir(elsewhere), [])
        self.assertEqual(sorted(os.listdir(moved)),
                         ["one.txt.pelvar", "three.txt.pelvar", "two.bin.pelvar"])
        # The report names the folder as it was given.
        self.assertEqual(report.decode().splitlines()[2],
                         "Encrypted file based on input written to %s/three.txt.pelvar" % out)


class Permissions(unittest.TestCase):
    def test_decrypted_files_are_private_and_encrypted_ones_keep_theirs(self):
        scratch = Scratch()
        self.addCleanup(scratch.cleanup)
        secret = scratch.write("in/secret.txt", b"secret")
        os.chmod(secret, 0o600)
        folders = [("unnamed temporary files", False)]
        if NO_TMPFILE and not SANITIZED:
            folders.append(("hidden temporary names", True))
        for folder, preload in folders:
            for umask, encrypted_mode, decrypted_mode in ((0o022, 0o644, 0o600),
                                                          (0o077, 0o600, 0o600),
                                                          (0o000, 0o666, 0o600),
                                                          (0o277, 0o400, 0o400)):
                with self.subTest(folder=folder, umask=oct(umask)):
                    enc = scratch.mkdir("enc%d" % len(os.listdir(scratch.path)))
                    back = scratch.mkdir("back%d" % len(os.listdir(scratch.path)))
                    env = dict(os.environ, LD_PRELOAD=NO_TMPFILE) if preload else None
                    for command, folder_, path in (("encrypt-files", enc, secret),
                                                   ("decrypt-files", back,
                                                    os.path.join(enc, "secret.txt.pelvar"))):
                        result = run([command, "--write-dir", folder_, path], env=env,
                                     preexec_fn=lambda: os.umask(umask))
                        self.assertEqual(result.returncode, 0, result.stderr)
                    mode = os.stat(os.path.join(enc, "secret.txt.pelvar")).st_mode & 0o777
                    self.assertEqual(oct(mode), oct(encrypted_mode))
                    mode = os.stat(os.path.join(back, "secret.txt")).st_mode & 0o777
                    self.assertEqual(oct(mode), oct(decrypted_mode))


class Reasons(unittest.TestCase):
    def setUp(self):
        """A scratch folder with one file encrypted into enc/."""
        self.scratch = Scratch()
        self.addCleanup(self.scratch.cleanup)
        self.source = self.scratch.write("in/data.txt", b"data")
        enc = self.scratch.mkdir("enc")
        self.assertEqual(run(["encrypt-files", "--write-dir", enc, self.source]).returncode, 0)
        self.encrypted = os.path.join(enc, "data.txt.pelvar")

    def test_a_wrong_password_and_a_missing_folder_say_why(self):
        scratch, encrypted = self.scratch, self.encrypted
        wrong = run(["decrypt-files", "--write-dir", scratch.mkdir("wrong"), encrypted],
                    password="another password, not the one")
        self.assertEqual(wrong.returncode, 1)
        self.assertTrue(wrong.stdout.startswith(b"No can do, error decrypting (code 4)"))
        self.assertEqual(wrong.stderr.decode(),
                         "brimsolet-cli: %s: a wrong password or damaged data\n" % encrypted)

        result = run(["decrypt-files", "--write-dir", scratch("missing"), encrypted])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "brimsolet-cli: the write directory %s: "
                         "no such file or directory\n" % scratch("missing"))

    @unittest.skipIf(SANITIZED, "a sanitizer's runtime needs descriptors of its own")
    def test_too_many_open_files_is_said_as_it_is(self):
        scratch, source, encrypted = self.scratch, self.source, self.encrypted
        pw = scratch.write("pw", PASSWORD.encode())

        def few_descriptors():
            # The standard streams, the write folder, an input, and not one more.
            resource.setrlimit(resource.RLIMIT_NOFILE, (6, 6))
        for command, path, line in (("encrypt-files", source, "Error encrypting and writing"),
                                    ("decrypt-files", encrypted,
                                     "No can do, error decrypting (code 4)")):
            with self.subTest(command):
                result = subprocess.run(
                    [CLI, command, "--password-file", pw, "--write-dir",
                     scratch.mkdir("few-" + command), path], capture_output=True, timeout=60,
                    preexec_fn=few_descriptors)
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stdout.decode().startswith(line), result.stdout)
                self.assertEqual(result.stderr.decode(),
                                 "brimsolet-cli: %s: too many open files\n" % path)


class FailedFilesSayWhy(unittest.TestCase):
    """Each failed file of a batch gets a line `brimsolet-cli: NAME: reason` on standard error,
    under the name the reason is about (the target's, for what stands at the target); the report
    on standard output is as it was."""

    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.cleanup)
        self.out = self.scratch.mkdir("out")

    def expect(self, command, cases, password=PASSWORD):
        """Runs one batch of the cases, each (input, report line, reason line or None), and
        checks the report, the reasons in list order, and the exit status."""
        result = run([command, "--write-dir", self.out] + [c[0] for c in cases],
                     password=password, env=dict(os.environ, LC_ALL="C"))
        self.assertEqual(result.stdout.decode(), "".join(c[1] + "\n" for c in cases))
        self.assertEqual(result.stderr.decode().splitlines(),
                         ["brimsolet-cli: " + c[2] for c in cases if c[2]])
        self.assertEqual(result.returncode, 1)
        return result

    def test_encryption(self):
        scratch, out = self.scratch, self.out
        written = scratch.write("in/Отчёт\n2026.pdf", b"report")
        pipe = scratch("in/канал\x1b[2J.txt")
        os.mkfifo(pipe)
        folder = scratch.mkdir("in/папка")
        taken = {}
        for name, make in (("写真.jpg", os.mkdir),
                           ("bad\udcff.bin", lambda p: os.symlink("nowhere", p)),
                           ("تقرير.txt", lambda p: os.symlink(written, p)),
                           ("tab\there.txt", os.mkfifo)):
            taken[name] = scratch.write("in/" + name, b"content")
            make(os.path.join(out, name + ".pelvar"))
        target = lambda name: shown(os.fsencode(os.path.join(out, name + ".pelvar")))
        self.expect("encrypt-files", [
            (written, "Encrypted file based on input written to "
             + target("Отчёт\n2026.pdf"), None),
            (pipe, "Error encrypting and writing " + target("канал\x1b[2J.txt"),
             shown(os.fsencode(pipe)) + ": the input is a named pipe (FIFO), not a regular file"),
            ("/dev/null", "Error encrypting and writing " + target("null"),
             "/dev/null: the input is a character device, not a regular file"),
            ("/proc/self/mem", "Error encrypting and writing " + target("mem"),
             "/proc/self/mem: reading failed: input/output error"),
            (folder, "File not found: " + shown(os.fsencode(folder)),
             shown(os.fsencode(folder)) + ": the input is a directory, not a regular file"),
            (taken["写真.jpg"], "Error encrypting and writing " + target("写真.jpg"),
             target("写真.jpg") + ": the target's name is taken by a directory"),
            (taken["bad\udcff.bin"], "Error encrypting and writing " + target("bad\udcff.bin"),
             target("bad\udcff.bin") + ": the target's name is taken by a broken symbolic link"),
            (taken["تقرير.txt"], "Target file exists in write directory, will not overwrite: "
             + target("تقرير.txt"),
             target("تقرير.txt") + ": the target's name is taken by a symbolic link"),
            (taken["tab\there.txt"], "Target file exists in write directory, will not overwrite: "
             + target("tab\there.txt"),
             target("tab\there.txt") + ": the target's name is taken by a named pipe (FIFO)"),
        ])
        # Nothing was made through the link that leads nowhere.
        self.assertFalse(os.path.lexists(os.path.join(out, "nowhere")))

    def test_decryption(self):
        scratch, out = self.scratch, self.out
        source = scratch.write("in/Отчёт.txt", b"report")
        encrypted = scratch.mkdir("enc")
        self.assertEqual(run(["encrypt-files", "--write-dir", encrypted, source]).returncode, 0)
        good = os.path.join(encrypted, "Отчёт.txt.pelvar")
        # A text saved from encrypt-text, which ends with a line feed, read back by decrypt-text.
        saved = scratch.write("in/note.txt.pelvar", run(["encrypt-text"], stdin=b"note").stdout)
        self.assertTrue(scratch.read("in/note.txt.pelvar").endswith(b"\n"))
        with open(saved, "rb") as text:
            self.assertEqual(subprocess.run(
                [CLI, "decrypt-text", "--password-file", scratch.write("pw", PASSWORD.encode())],
                stdin=text, capture_output=True, timeout=60).stdout, b"note")
        # Another password's text that ours cannot decrypt at all (one in 256 passes the padding
        # and reads as content whose checksums differ).
        other = "another password, not ours"
        while True:
            data = pf.encrypt(b"photo", other).encode()
            if pf.decrypt_file(data, PASSWORD)[0] == "code4":
                break
        wrong = scratch.write("in/写真.jpg.pelvar", data)
        pipe = scratch("in/труба.pelvar")
        os.mkfifo(pipe)
        taken = scratch.write("in/bad\udcff.pelvar", scratch.read("enc/Отчёт.txt.pelvar"))
        os.symlink("nowhere", os.path.join(out, "bad\udcff"))
        target = lambda name: shown(os.fsencode(os.path.join(out, name)))
        name = lambda path: shown(os.fsencode(path))
        self.expect("decrypt-files", [
            (good, "Checksums match. File decrypted and written to " + target("Отчёт.txt"), None),
            (saved, "No can do, error decrypting (code 4) " + target("note.txt"),
             name(saved) + ": the file ends with line breaks, which an encrypted file does not; "
             "brimsolet-cli decrypt-text reads such a text"),
            (wrong, "No can do, error decrypting (code 4) " + target("写真.jpg"),
             name(wrong) + ": a wrong password or damaged data"),
            (pipe, "No can do, error decrypting (code 4) " + target("труба"),
             name(pipe) + ": the input is a named pipe (FIFO), not a regular file"),
            (taken, "No can do, error decrypting (code 4) " + target("bad\udcff"),
             target("bad\udcff") + ": the target's name is taken by a broken symbolic link"),
        ])
        self.assertEqual(scratch.read("out/Отчёт.txt"), b"report")

    def test_checksums_that_differ(self):
        vector = next(v for v in load_vectors() if v["outcome"] == "mismatch")
        mismatch = self.scratch.write("in/данные.pelvar", vector["input"])
        self.expect("decrypt-files", [
            (mismatch, "Checksums do not match, there may be a problem. File decrypted and "
             "written to " + os.path.join(self.out, "данные"),
             mismatch + ": the checksums do not match: a wrong password or a damaged file"),
        ], password=vector["password"])
        # Written all the same, as before.
        self.assertEqual(self.scratch.read("out/данные"), vector["content"])

    def test_permission_denied(self):
        # The superuser ignores permissions: the tool then runs as nobody.
        drop = (lambda: (os.setgid(65534), os.setuid(65534))) if os.geteuid() == 0 else None
        os.chmod(self.scratch.path, 0o755)
        secret = self.scratch.write("in/секрет.txt", b"secret")
        os.chmod(secret, 0)
        # Behind a folder that cannot be searched: not found, and why.
        hidden = self.scratch.write("in/закрыто/файл.txt", b"hidden")
        os.chmod(self.scratch("in/закрыто"), 0o600)
        readable = self.scratch.write("in/open.txt", b"open")
        os.chmod(self.scratch.mkdir("in"), 0o755)
        os.chmod(self.out, 0o777)
        result = run(["encrypt-files", "--write-dir", self.out, secret, hidden], preexec_fn=drop)
        self.assertEqual(result.stdout.decode(), "Error encrypting and writing %s/секрет.txt.pelvar\n"
                         "File not found: %s\n" % (self.out, hidden))
        self.assertEqual(result.stderr.decode(), "brimsolet-cli: %s: permission denied\n"
                         "brimsolet-cli: %s: permission denied\n" % (secret, hidden))
        # A write folder that takes no new file: the input's name, as for no space.
        os.chmod(self.out, 0o555)
        result = run(["encrypt-files", "--write-dir", self.out, readable], preexec_fn=drop)
        self.assertEqual(result.stderr.decode(),
                         "brimsolet-cli: %s: permission denied\n" % readable)


if __name__ == "__main__":
    unittest.main()
