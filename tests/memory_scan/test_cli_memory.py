"""brimsolet-cli leaves no secret in its memory: each command runs to its exit, is stopped there
(after main has returned and the static destructors have run), and its whole memory is read and
searched for the password (UTF-8 and UTF-16LE), the keys it derived and the plaintext.

Needs root (CI runs as root): the program makes itself non-dumpable, so only root reads its
memory. Environment: BRIMSOLET_CLI, the tool; PELVAR_FORMAT_DIR, the folder of pelvar_format.py.
"""

import os
import subprocess
import sys
import tempfile
import unittest

import memory_scan

sys.path.insert(0, os.environ.get("PELVAR_FORMAT_DIR", os.path.join(os.path.dirname(__file__),
                                                                    "..", "cli")))
import pelvar_format  # noqa: E402

CLI = os.environ.get("BRIMSOLET_CLI", "brimsolet-cli")
# Distinctive, so that a match means a copy: runs of 12 characters of these stand nowhere else.
PASSWORD = "Kestrel-Ωmega-über-Lichtenberg-7341-quartz-Fjord-Sæbø-92"
# A line of the plaintext; the texts and files repeat it with other lines between.
LINE = "Das Protokoll vom 3. März: Zeuge Ödön Várkonyi sah die Fähre um 04:17 ablegen.\n"
PLAIN_RUN = 16  # bytes of the plaintext that count as a copy
PASSWORD_RUN = 12  # characters of the password that count as a copy
# What does stand in the program's memory: an argument of every command.
CONTROL = memory_scan.Secret("the argument --password-fd", b"--password-fd", 13)


def plaintext(lines):
    return "".join("%05d %s" % (k, LINE) for k in range(lines)).encode("utf-8")


# Text sizes in bytes: small texts that stay within a few vector registers' worth, sizes around
# the Base64 and cipher blocks, and one over the reading chunk (1 MiB).
TEXT_SIZES = (96, 192, 312, 960, 1900, 3800, 1200000)


def text_of(size):
    """A plaintext of `size` bytes (whole characters, no white space at its ends)."""
    data = plaintext(size // len(LINE) + 2)[:size]
    while True:
        try:
            text = data.decode("utf-8")
            break
        except UnicodeDecodeError:
            data = data[:-1]
    text = text.strip()
    # Filled up again with a character that is not white space, one byte each.
    return (text + "x" * (size - len(text.encode("utf-8")))).encode("utf-8")


def key_secret(mod, name):
    key = pelvar_format.derive_key(pelvar_format.units(PASSWORD), pelvar_format.units(mod),
                                   pelvar_format.VERSION_TAG)
    return memory_scan.Secret(name, key, 12)


def mod_of(encrypted):
    start = encrypted.index(pelvar_format.DELIMITER) + len(pelvar_format.DELIMITER)
    end = encrypted.index(pelvar_format.DELIMITER, start)
    return encrypted[start:end - len(pelvar_format.VERSION_TAG)]


@unittest.skipUnless(os.geteuid() == 0,
                     "reading another program's memory needs root (CI runs the tests as root)")
class CliLeavesNothing(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="brimsolet-memory-")
        self.addCleanup(self.work.cleanup)

    def path(self, *parts):
        return os.path.join(self.work.name, *parts)

    def run_scanned(self, args, stdin, secrets):
        """Runs the tool with the password on a descriptor and `stdin` as its input, and scans
        it at its exit. `secrets` may be a function of the output (called at the exit, when the
        output is complete). Returns (exit status, output, error output, findings, bytes read)."""
        streams = {}
        for name in ("stdin", "stdout", "stderr"):
            streams[name] = open(self.path(name), "w+b")
            self.addCleanup(streams[name].close)
        streams["stdin"].write(stdin)
        streams["stdin"].flush()
        streams["stdin"].seek(0)
        read_end, write_end = os.pipe()
        os.write(write_end, PASSWORD.encode("utf-8"))
        os.close(write_end)
        try:
            popen = subprocess.Popen(
                [CLI, args[0], "--password-fd", str(read_end)] + list(args[1:]),
                pass_fds=(read_end,), preexec_fn=memory_scan.trace_me, **streams)
        finally:
            os.close(read_end)

        def output():
            with open(self.path("stdout"), "rb") as f:
                return f.read()

        wanted = (lambda: secrets(output())) if callable(secrets) else secrets
        code, findings, total = memory_scan.run_to_exit(popen, wanted)
        with open(self.path("stderr"), "rb") as f:
            err = f.read().decode("utf-8", "replace")
        return code, output(), err, findings, total

    def check_clean(self, findings, total):
        print(memory_scan.report(findings, total), file=sys.stderr)
        self.assertGreater(total, 1 << 20, "hardly any memory was read")
        # The program's own arguments stand on its stack: the search finds what is there.
        self.assertTrue([f for f in findings if f.secret is CONTROL], "the search found nothing")
        self.assertEqual([], [str(f) for f in findings if f.secret is not CONTROL],
                         "secrets left in memory")

    def password_secrets(self):
        return [CONTROL] + memory_scan.text_secrets("password", PASSWORD, PASSWORD_RUN)

    def plaintext_secrets(self, content):
        # The first line (with its number) and the line itself: every run of 16 bytes of either.
        first = content[:len(LINE.encode("utf-8")) + 6]
        return [memory_scan.Secret("plaintext", first, PLAIN_RUN),
                memory_scan.Secret("plaintext line", LINE.encode("utf-8"), PLAIN_RUN)]

    def text_secrets(self, content):
        # Every run of 16 bytes of the text: its first line and the line it repeats.
        return [memory_scan.Secret("plaintext of %d bytes" % len(content),
                                   content[:min(len(content), len(LINE.encode("utf-8")) + 6)],
                                   PLAIN_RUN),
                memory_scan.Secret("plaintext line", LINE.encode("utf-8"), PLAIN_RUN)]

    def test_encrypt_text(self):
        for size in TEXT_SIZES:
            with self.subTest(size=size):
                content = text_of(size)
                self.assertEqual(len(content), size)
                base = self.password_secrets() + self.text_secrets(content)
                code, out, err, findings, total = self.run_scanned(
                    ["encrypt-text"], content,
                    lambda out: base + [key_secret(mod_of(out.decode("ascii")), "key")])
                self.assertEqual(code, 0, err)
                self.assertEqual(pelvar_format.decrypt_text(out.decode("ascii"), PASSWORD),
                                 [content.decode("utf-8")])
                self.check_clean(findings, total)

    def test_decrypt_text(self):
        for size in TEXT_SIZES:
            with self.subTest(size=size):
                content = text_of(size)
                encrypted = pelvar_format.encrypt(content, PASSWORD)
                secrets = (self.password_secrets() + self.text_secrets(content) +
                           [key_secret(mod_of(encrypted), "key")])
                code, out, err, findings, total = self.run_scanned(
                    ["decrypt-text"], ("\n  " + encrypted + "\n").encode(), secrets)
                self.assertEqual((code, out), (0, content), err)
                self.check_clean(findings, total)

    def test_encrypt_files(self):
        # One file over the reading chunk (1 MiB), one small one, one of each text size.
        contents = {"Протокол.txt": plaintext(14000), "notiz.txt": plaintext(3)}
        contents.update(("text-%d.txt" % size, text_of(size)) for size in TEXT_SIZES)
        paths = []
        for name, data in contents.items():
            paths.append(self.path(name))
            with open(paths[-1], "wb") as f:
                f.write(data)
        os.mkdir(self.path("out"))
        secrets = self.password_secrets() + self.plaintext_secrets(plaintext(1))
        code, out, err, findings, total = self.run_scanned(
            ["encrypt-files", "--write-dir", self.path("out")] + paths, b"", secrets)
        self.assertEqual(code, 0, err + out.decode("utf-8", "replace"))
        for name, data in contents.items():
            with open(self.path("out", name + ".pelvar"), "rb") as f:
                self.assertEqual(pelvar_format.decrypt_file(f.read(), PASSWORD), ("match", data))
        self.check_clean(findings, total)

    def test_decrypt_files(self):
        contents = {"Протокол.txt": plaintext(14000), "notiz.txt": plaintext(3)}
        contents.update(("text-%d.txt" % size, text_of(size)) for size in TEXT_SIZES)
        paths, keys = [], []
        for name, data in contents.items():
            encrypted = pelvar_format.encrypt(data, PASSWORD)
            keys.append(key_secret(mod_of(encrypted), "key of " + name))
            paths.append(self.path(name + ".pelvar"))
            with open(paths[-1], "w", encoding="ascii") as f:
                f.write(encrypted)
        os.mkdir(self.path("out"))
        secrets = self.password_secrets() + self.plaintext_secrets(plaintext(1)) + keys
        code, out, err, findings, total = self.run_scanned(
            ["decrypt-files", "--write-dir", self.path("out")] + paths, b"", secrets)
        self.assertEqual(code, 0, err + out.decode("utf-8", "replace"))
        for name, data in contents.items():
            with open(self.path("out", name), "rb") as f:
                self.assertEqual(f.read(), data)
        self.check_clean(findings, total)

    def test_verify_files(self):
        # The check decrypts into nothing: the plaintext passes through its buffers all the same.
        contents = {"Протокол.txt": plaintext(14000), "notiz.txt": plaintext(3)}
        paths, keys = [], []
        for name, data in contents.items():
            encrypted = pelvar_format.encrypt(data, PASSWORD)
            keys.append(key_secret(mod_of(encrypted), "key of " + name))
            paths.append(self.path(name + ".pelvar"))
            with open(paths[-1], "w", encoding="ascii") as f:
                f.write(encrypted)
        secrets = self.password_secrets() + self.plaintext_secrets(plaintext(1)) + keys
        code, out, err, findings, total = self.run_scanned(["verify-files"] + paths, b"", secrets)
        self.assertEqual(code, 0, err + out.decode("utf-8", "replace"))
        self.assertEqual(out.decode("utf-8").splitlines(),
                         ["Checksums match. File checked, nothing written: " + p for p in paths])
        self.check_clean(findings, total)


if __name__ == "__main__":
    unittest.main()
