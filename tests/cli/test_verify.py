"""verify-files: every file checked as decrypt-files would decrypt it, with the same verdict, and
nothing written anywhere, as strace sees it from outside the tool."""

import base64
import glob
import hashlib
import os
import re
import shutil
import signal
import subprocess
import time
import unittest

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

import pelvar_format as pf
from cli_support import CLI, PASSWORD, SANITIZED, Scratch, load_vectors, run

CHECKED = " File checked, nothing written: "
WRONG_PASSWORD = "a password that is not the right one"


def older_form(content, password):
    """An encrypted text of the older form: no version tag, the key one SHA-256."""
    mod = "ABCDEFGHIJ"
    key = pf.derive_key(pf.units(password), mod, "")
    iv = os.urandom(16)
    padder = padding.PKCS7(128).padder()
    plain = padder.update(hashlib.sha256(content).digest() + content) + padder.finalize()
    encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    cipher = encryptor.update(plain) + encryptor.finalize()
    return (base64.b64encode(iv).decode() + pf.MARKER + pf.DELIMITER + mod + pf.DELIMITER
            + base64.b64encode(cipher).decode()).encode()


def middle(data):
    return pf.HEAD_LENGTH + (len(data) - pf.HEAD_LENGTH) // 2


def change_letter(data):
    at = middle(data)
    return data[:at] + (b"B" if data[at:at + 1] == b"A" else b"A") + data[at + 1:]


def flip_bit(data):
    at = middle(data)
    return data[:at] + bytes([data[at] ^ 1]) + data[at + 1:]


# What becomes of an encrypted file's bytes; only the first leaves it intact.
DAMAGES = {
    "intact": lambda d: d,
    "letter changed in the middle": change_letter,
    "bit flipped in the middle": flip_bit,
    "cut in the middle": lambda d: d[:middle(d)],
    "last byte cut off": lambda d: d[:-1],
    "cut after its head": lambda d: d[:pf.HEAD_LENGTH],
    "a line feed added": lambda d: d + b"\n",
}

# Contents at block boundaries and across the reader's chunk of a MiB.
SIZES = [0, 15, 16, 17, (1 << 20) - 1, (3 << 20) + 5]


def expected_check_lines(decrypt_stdout, sources):
    """The lines verify-files gives where decrypt-files gave these (one per source, in order):
    the same verdict, the source named where decrypt-files names its target."""
    lines = []
    for line, source in zip(decrypt_stdout.decode().splitlines(), sources):
        for verdict in ("Checksums match.", pf.CHECKSUM_WARNING):
            if line.startswith(verdict + " File decrypted and written to "):
                line = verdict + CHECKED + source
        if line.startswith("No can do, error decrypting (code 4) "):
            line = "No can do, error decrypting (code 4) " + source
        lines.append(line)
    return lines


def snapshot(root):
    """Every entry under root, root included, with what changes when anything is made, removed,
    renamed or written there (not when it is read)."""
    def state(path):
        st = os.lstat(path)
        return (st.st_mode, st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns)
    seen = {".": state(root)}
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(directory, name)
            seen[os.path.relpath(path, root)] = state(path)
    return seen


class AgreesWithDecryptFiles(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.cleanup)

    def check_against_decryption(self, sources, password=PASSWORD):
        """Runs verify-files, then decrypt-files, on the same files: the same verdicts, the same
        exit status, nothing new beside the sources. Returns verify-files' report lines."""
        before = snapshot(os.path.dirname(sources[0]))
        checked = run(["verify-files", "--"] + sources, password=password)
        self.assertEqual(snapshot(os.path.dirname(sources[0])), before)
        out = self.scratch.mkdir("out%d" % len(os.listdir(self.scratch.path)))
        decrypted = run(["decrypt-files", "--write-dir", out, "--"] + sources, password=password)
        self.assertEqual(checked.stdout.decode().splitlines(),
                         expected_check_lines(decrypted.stdout, sources))
        self.assertEqual((checked.returncode, checked.stderr),
                         (decrypted.returncode, decrypted.stderr))
        return checked.stdout.decode().splitlines(), checked.returncode

    def test_every_vector(self):
        for row in load_vectors():
            with self.subTest(row["name"]):
                source = self.scratch.write("in-%s/%s.pelvar" % (row["name"], row["name"]),
                                            row["input"])
                lines, status = self.check_against_decryption([source], row["password"])
                expected = {"match": "Checksums match." + CHECKED + source,
                            "mismatch": pf.CHECKSUM_WARNING + CHECKED + source,
                            "code4": "No can do, error decrypting (code 4) " + source,
                            "len": None}.get(row["outcome"])
                if row["outcome"].startswith("code") and row["outcome"] != "code4":
                    expected = "File does not fit with system (code %s), File: '%s'." % (
                        row["outcome"][4:], source)
                self.assertEqual(lines, [expected] if expected else [])
                self.assertEqual(status, 0 if row["outcome"] == "match" else 1)

    def test_damaged_cut_and_older_files_and_a_wrong_password(self):
        plain = [self.scratch.write("plain/Отчёт %d.bin" % size, os.urandom(size))
                 for size in SIZES]
        encrypted = self.scratch.mkdir("encrypted")
        self.assertEqual(run(["encrypt-files", "--write-dir", encrypted] + plain).returncode, 0)
        sources, intact = [], []
        for path in plain:
            content = open(path, "rb").read()
            newer = open(os.path.join(encrypted, os.path.basename(path) + ".pelvar"), "rb").read()
            for form, data in (("newer", newer), ("older", older_form(content, PASSWORD))):
                for damage, apply in DAMAGES.items():
                    sources.append(self.scratch.write(
                        "in/%s %s %s.pelvar" % (form, os.path.basename(path), damage),
                        apply(data)))
                    if damage == "intact":
                        intact.append(sources[-1])
        lines, status = self.check_against_decryption(sources)
        self.assertEqual(status, 1)
        for source, line in zip(sources, lines):
            self.assertEqual(line.startswith("Checksums match."), source in intact, line)

        lines, status = self.check_against_decryption(intact)
        self.assertEqual((lines, status), (["Checksums match." + CHECKED + s for s in intact], 0))
        lines, status = self.check_against_decryption(intact, WRONG_PASSWORD)
        self.assertEqual(status, 1)
        self.assertFalse(any(line.startswith("Checksums match.") for line in lines), lines)


# Calls that make, change, move or remove a name, or write a file; and the opens' flags that ask
# for writing or for a file of their own.
NAMING_CALLS = ["creat", "rename", "renameat", "renameat2", "link", "linkat", "symlink",
                "symlinkat", "unlink", "unlinkat", "mkdir", "mkdirat", "rmdir", "mknod", "mknodat",
                "truncate", "ftruncate", "fallocate", "memfd_create", "chmod", "fchmod",
                "fchmodat", "sendfile", "copy_file_range"]
WRITING_CALLS = ["write", "writev", "pwrite64", "pwritev", "pwritev2"]
OPENING_CALLS = ["open", "openat", "openat2"]
WRITING_FLAGS = re.compile(r"\b(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_APPEND|O_TMPFILE)\b")
CALL = re.compile(r"^(\w+)\((.*)\)\s+= (.*)$")


@unittest.skipIf(shutil.which("strace") is None, "strace is not installed (scripts/setup.sh)")
@unittest.skipIf(SANITIZED, "the sanitizers' runtimes trace and write on their own")
class WritesNothing(unittest.TestCase):
    """Under strace (every thread): no file is opened for writing or made, nothing is named,
    renamed or removed, nothing is written but to standard output and standard error, and every
    folder around stays as it was: the inputs', the working one, the temporary one, home."""

    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.cleanup)
        # Where the tool is run, and what it would take for temporary files and its settings.
        for folder in ("cwd", "tmp", "home"):
            self.scratch.mkdir(folder)
        # The traces, apart from all that is watched.
        self.traces = Scratch()
        self.addCleanup(self.traces.cleanup)

    def traced(self, args, password=PASSWORD):
        """Runs the tool under strace; returns the completed process and the calls it made, as
        (pid, call, arguments, result)."""
        traces = self.traces.mkdir("run%d" % len(os.listdir(self.traces.path)))
        env = dict(os.environ, TMPDIR=self.scratch("tmp"), HOME=self.scratch("home"))
        read_end, write_end = os.pipe()
        os.write(write_end, password.encode())
        os.close(write_end)
        try:
            result = subprocess.run(
                ["strace", "-ff", "-qq", "-e", "signal=none", "-o", os.path.join(traces, "trace"),
                 "-e", "trace=" + ",".join(NAMING_CALLS + WRITING_CALLS + OPENING_CALLS),
                 CLI, args[0], "--password-fd", str(read_end)] + args[1:],
                capture_output=True, pass_fds=(read_end,), timeout=300, env=env,
                cwd=self.scratch("cwd"))
        finally:
            os.close(read_end)
        calls = []
        for path in glob.glob(os.path.join(traces, "trace.*")):
            pid = path.rsplit(".", 1)[1]
            with open(path, encoding="utf-8", errors="replace") as log:
                for line in log:
                    match = CALL.match(line.rstrip("\n"))
                    self.assertIsNotNone(match, line)
                    calls.append((pid, match.group(1), match.group(2), match.group(3)))
        self.assertTrue(calls, "strace saw nothing")
        return result, calls

    def assert_writes_nothing(self, calls):
        opened = 0
        # Standard output and error; the progress line opens standard error again, to write to it
        # without waiting (its own description, the same stream).
        writable = {"1", "2"}
        for pid, call, arguments, result in calls:
            where = "%s: %s(%s) = %s" % (pid, call, arguments, result)
            self.assertNotIn(call, NAMING_CALLS, where)
            if call in OPENING_CALLS:
                if '"/proc/self/fd/2"' in arguments:
                    writable.add(result.split(" ", 1)[0])
                    continue
                flags = arguments.rsplit('", ', 1)[-1]
                self.assertIsNone(WRITING_FLAGS.search(flags), where)
                opened += 1
            if call in WRITING_CALLS:
                self.assertIn(arguments.split(",", 1)[0], writable, where)
        self.assertGreater(opened, 0)

    def test_nothing_is_written_whatever_the_files_hold(self):
        content = os.urandom((1 << 20) + 17)
        plain = self.scratch.write("plain/data.bin", content)
        encrypted = self.scratch.mkdir("encrypted")
        self.assertEqual(run(["encrypt-files", "--write-dir", encrypted, plain]).returncode, 0)
        good = open(os.path.join(encrypted, "data.bin.pelvar"), "rb").read()
        older = next(r for r in load_vectors() if r["name"] == "older-form-plain-derivation")
        files = {"intact.pelvar": good, "damaged.pelvar": change_letter(good),
                 "cut.pelvar": good[:middle(good)], "not encrypted.txt": content}
        sources = [self.scratch.write("in/" + name, data) for name, data in files.items()]
        sources.append(self.scratch("in/missing.pelvar"))
        older_source = self.scratch.write("older/older.pelvar", older["input"])
        runs = [
            ("intact, damaged, cut, not encrypted, missing", sources, PASSWORD, 1),
            ("intact alone, with progress", sources[:1], PASSWORD, 0),
            ("a wrong password", sources[:1], WRONG_PASSWORD, 1),
            ("the older form", [older_source], older["password"].decode(), 0),
        ]
        for what, paths, password, status in runs:
            with self.subTest(what):
                args = ["verify-files"] + (["--progress"] if "progress" in what else [])
                before = snapshot(self.scratch.path)
                result, calls = self.traced(args + ["--"] + paths, password)
                self.assertEqual(snapshot(self.scratch.path), before)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(len(result.stdout.decode().splitlines()), len(paths))
                self.assert_writes_nothing(calls)
                if "progress" in what:
                    self.assertIn(b"1 of 1: intact.pelvar", result.stderr)

    def test_the_trace_sees_what_decrypt_files_writes(self):
        # The same watch on decrypt-files finds its output: the trace does see writing.
        plain = self.scratch.write("plain/data.bin", b"some content")
        encrypted = self.scratch.mkdir("encrypted")
        self.assertEqual(run(["encrypt-files", "--write-dir", encrypted, plain]).returncode, 0)
        out = self.scratch.mkdir("out")
        result, calls = self.traced(["decrypt-files", "--write-dir", out,
                                     os.path.join(encrypted, "data.bin.pelvar")])
        self.assertEqual(result.returncode, 0, result.stderr)
        with self.assertRaises(AssertionError):
            self.assert_writes_nothing(calls)


class Arguments(unittest.TestCase):
    def test_verify_files_takes_no_write_directory_and_needs_files(self):
        for args, message in (
                (["verify-files", "--write-dir", "w", "f.pelvar"],
                 b"--write-dir belongs to the file commands that write"),
                (["verify-files"], b"no FILE given"),
                (["verify-files", "--", ], b"no FILE given")):
            with self.subTest(args):
                result = subprocess.run([CLI] + args, capture_output=True, timeout=60)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertIn(message, result.stderr)
                self.assertIn(b"usage: brimsolet-cli", result.stderr)

    def test_help_says_it(self):
        result = subprocess.run([CLI, "--help"], capture_output=True, timeout=60)
        self.assertIn(b"brimsolet-cli verify-files  [--password-file PATH | --password-fd N]\n"
                      b"                              [--[no-]progress] FILE...", result.stdout)
        self.assertIn(b"verify-files: every FILE is intact", result.stdout)


class Stopping(unittest.TestCase):
    @unittest.skipUnless(os.geteuid() == 0, "the tool is not dumpable: only root may see how far "
                         "it has read, to signal it there (CI runs this as root)")
    def test_a_signal_stops_the_check_inside_a_large_file(self):
        scratch = Scratch()
        self.addCleanup(scratch.cleanup)
        plain = [scratch.write("plain/" + name, data) for name, data in
                 (("first.txt", b"first file"), ("gro\u00df.bin", os.urandom(64 << 20)),
                  ("last.txt", b"last file"))]
        encrypted = scratch.mkdir("encrypted")
        self.assertEqual(run(["encrypt-files", "--write-dir", encrypted] + plain).returncode, 0)
        sources = [os.path.join(encrypted, os.path.basename(p) + ".pelvar") for p in plain]
        large = os.path.getsize(sources[1])
        for signal_ in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal_.name):
                before = snapshot(scratch.path)
                # On a busy machine the tool may read past the large file before this process
                # looks again: it is stopped where it is seen, and signalled only when it is
                # inside the large file with more than a few pieces still to read.
                for _ in range(5):
                    process = self.start(sources)
                    deadline = time.monotonic() + 60
                    while read_bytes(process.pid) < large // 4 and time.monotonic() < deadline:
                        time.sleep(0.001)
                    process.send_signal(signal.SIGSTOP)
                    inside = read_bytes(process.pid) < large - (8 << 20)
                    if inside:
                        process.send_signal(signal_)
                    process.send_signal(signal.SIGCONT)
                    report, _ = process.communicate(timeout=60)
                    if inside:
                        break
                self.assertTrue(inside, "the tool was never seen inside the large file")
                self.assertEqual(process.returncode, 1)
                self.assertEqual(report.decode().splitlines(),
                                 ["Checksums match." + CHECKED + sources[0]] +
                                 ["Not processed, the batch was cancelled: " + s
                                  for s in sources[1:]])
                self.assertEqual(snapshot(scratch.path), before)

    @staticmethod
    def start(sources):
        read_end, write_end = os.pipe()
        os.write(write_end, PASSWORD.encode())
        os.close(write_end)
        try:
            return subprocess.Popen([CLI, "verify-files", "--password-fd", str(read_end)] +
                                    sources, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    pass_fds=(read_end,))
        finally:
            os.close(read_end)


def read_bytes(pid):
    """How many bytes the process has read so far (0 before it can be told)."""
    try:
        with open("/proc/%d/io" % pid, encoding="ascii") as io:
            for line in io:
                if line.startswith("rchar:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


if __name__ == "__main__":
    unittest.main()
