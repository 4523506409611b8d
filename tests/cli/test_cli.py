"""The command line itself: arguments, password sources, streams, exit statuses, and what a
failing or killed batch leaves behind."""

import os
import resource
import shutil
import signal
import subprocess
import time
import unittest

import pelvar_format as pf
from cli_support import CLI, PASSWORD, SANITIZED, Scratch, converse, length_refused, run

MISMATCH = "System requires the check to match the password to encrypt."


def plain_run(args, stdin=b"", **kwargs):
    return subprocess.run([CLI] + args, input=stdin, capture_output=True, timeout=120, **kwargs)


class Arguments(unittest.TestCase):
    def test_help_documents_everything(self):
        for args in (["--help"], ["-h"], ["encrypt-files", "--help"]):
            result = plain_run(args)
            self.assertEqual(result.returncode, 0)
            for word in ("encrypt-text", "decrypt-text", "encrypt-files", "decrypt-files",
                         "--password-file", "--password-fd", "--write-dir", "Exit status",
                         MISMATCH.split(" to ")[0]):
                self.assertIn(word, result.stdout.decode())

    def test_the_usage_lines_name_the_password_sources(self):
        help_text = plain_run(["--help"]).stdout.decode()
        usage = help_text[help_text.index("Usage:\n"):]
        usage = usage[:usage.index("\n\n")]
        commands = [line for line in usage.splitlines() if "-text " in line or "-files " in line]
        self.assertEqual(len(commands), 5, usage)
        for line in commands:
            self.assertIn(" [--password-file PATH | --password-fd N]", line)
        self.assertNotIn("PASSWORD", help_text)

    def test_usage_errors(self):
        for args in ([], ["frobnicate"], ["encrypt-text", "extra"], ["encrypt-files", "f"],
                     ["encrypt-files", "--write-dir", "w"], ["encrypt-text", "--write-dir", "w"],
                     ["encrypt-text", "--password-fd", "x"], ["encrypt-text", "--password-fd"],
                     ["encrypt-text", "--password-file", "a", "--password-fd", "0"],
                     ["encrypt-text", "--password", "secret"], ["encrypt-text", "--password=s"],
                     ["encrypt-files", "--write-dir", "a", "--write-dir", "b", "f"]):
            with self.subTest(args):
                result = plain_run(args, stdin=b"text")
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertIn(b"usage: brimsolet-cli", result.stderr)

    def test_files_after_double_dash(self):
        scratch = Scratch()
        self.addCleanup(scratch.cleanup)
        source = scratch.write("-dash.txt", b"dash")
        out = scratch.mkdir("out")
        result = run(["encrypt-files", "--write-dir", out, "--", "-dash.txt"], cwd=scratch.path)
        self.assertEqual(result.stdout.decode(),
                         "Encrypted file based on input written to %s/-dash.txt.pelvar\n" % out)
        self.assertTrue(os.path.exists(source))


class Streams(unittest.TestCase):
    def test_password_is_trimmed_whatever_its_source(self):
        scratch = Scratch()
        self.addCleanup(scratch.cleanup)
        padded = scratch.write("pw", ("\ufeff \t" + PASSWORD + "\u00a0\n").encode())
        encrypted = plain_run(["encrypt-text", "--password-file", padded], stdin=b"secret")
        self.assertEqual(encrypted.returncode, 0, encrypted.stderr)
        self.assertEqual(pf.decrypt_text(encrypted.stdout.decode(), PASSWORD), ["secret"])
        self.assertEqual(run(["decrypt-text"], stdin=encrypted.stdout).stdout, b"secret")

    def test_decrypted_text_that_reads_like_a_message_is_still_a_result(self):
        for text in (b"Failed to decrypt.", b"Nothing done, error code 000."):
            with self.subTest(text):
                encrypted = run(["encrypt-text"], stdin=text)
                decrypted = run(["decrypt-text"], stdin=encrypted.stdout)
                self.assertEqual(decrypted.returncode, 0)
                self.assertEqual(decrypted.stdout, text)
                self.assertEqual(decrypted.stderr, b"")

    def test_unusable_password_sources(self):
        scratch = Scratch()
        self.addCleanup(scratch.cleanup)
        broken = scratch.write("broken", b"\xff" + PASSWORD.encode())
        for args in (["--password-file", broken], ["--password-file", scratch("missing")],
                     ["--password-fd", "99"]):
            with self.subTest(args):
                result = plain_run(["decrypt-text"] + args, stdin=b"x" * 200)
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.startswith(b"brimsolet-cli: "))
                self.assertIn(b"password", result.stderr)

    def test_standard_input_must_be_utf8(self):
        for command in ("encrypt-text", "decrypt-text"):
            result = run([command], stdin=b"abc\xc0\xafdef")
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stdout, b"")
            self.assertIn(b"not valid UTF-8", result.stderr)

    def test_core_messages_go_to_standard_error(self):
        short = "fifteen chars!!"
        cases = [(["encrypt-text"], b"text", short,
                  length_refused("Nothing done, error code 000.", "too short")),
                 (["decrypt-text"], b"text", short,
                  length_refused("Nothing done, error code 000.", "too short")),
                 (["decrypt-text"], b"x" * 114, PASSWORD, "Input does not fit with system (0)"),
                 (["decrypt-text"], b"x" * 200, PASSWORD,
                  "Input text does not fit with system. (1)")]
        for args, stdin, password, message in cases:
            with self.subTest(message):
                result = run(args, stdin=stdin, password=password)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, b"", (message + "\n").encode()))

    def test_batch_reports_and_exit_statuses(self):
        scratch = Scratch()
        self.addCleanup(scratch.cleanup)
        good = scratch.write("in/good.txt", b"good")
        out = scratch.mkdir("out")
        result = run(["encrypt-files", "--write-dir", out, good])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        result = run(["encrypt-files", "--write-dir", out, scratch("in/missing.txt"), good])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.decode(),
                         "File not found: %s\n" % scratch("in/missing.txt") +
                         "Target file exists in write directory, will not overwrite: %s\n"
                         % os.path.join(out, "good.txt.pelvar"))
        result = run(["decrypt-files", "--write-dir", out, good], password="too short")
        refused = length_refused("Nothing done, error code 000", "too short") + "\n"
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, b"", refused.encode()))
        result = run(["encrypt-files", "--write-dir", out, good], password="too short")
        refused = length_refused("Nothing done, error code 000.", "too short") + "\n"
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, b"", refused.encode()))


class BoundedMemory(unittest.TestCase):
    """Texts take their own size in memory and not much more, and a text that cannot be an
    encrypted text is refused from its first characters."""

    def test_a_head_that_cannot_be_valid_is_refused_without_reading_on(self):
        # Far more than the first piece, with the mod block, the marker or the mod's length
        # wrong in the first 115 characters (after leading white space): decided from them, even
        # though bytes further on are not UTF-8.
        rest = b"A" * (8 << 20) + b"\xff"
        marker_and_block = b"A" * 24 + b"have_a_nice_day=" + b"*:-:*" + b"m" * 50 + b"-01*:-:*"
        cases = [(b" \n\t" + b"A" * 200 + rest, "Input text does not fit with system. (1)"),
                 (b"A" * 40 + b"*:-:*" + b"m" * 53 + b"*:-:*" + b"A" * 40 + rest,
                  "Input text does not fit with system. (2)"),
                 (b"A" * 24 + b"have_a_nice_day=*:-:*ab*:-:*" + b"A" * 80 + rest,
                  "Failed to decrypt.")]
        for stdin, message in cases:
            with self.subTest(message):
                result = run(["decrypt-text"], stdin=stdin)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, b"", (message + "\n").encode()))
        # A head that passes is read on: the ill-formed byte further on decides.
        result = run(["decrypt-text"], stdin=marker_and_block + rest)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"not valid UTF-8", result.stderr)
        # So is a head that is followed by white space only, up to 115 characters in all.
        result = run(["decrypt-text"], stdin=b"A" * 114 + b" " * 5000)
        self.assertEqual(result.stderr, b"Input does not fit with system (0)\n")

    @unittest.skipIf(SANITIZED, "a sanitizer's shadow memory does not fit a memory limit")
    def test_running_out_of_memory_is_said_as_it_is(self):
        limit = 160 << 20

        def restrict():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        head = b"A" * 22 + b"==have_a_nice_day=" + b"*:-:*" + b"m" * 50 + b"-01*:-:*"
        for command, text in (("encrypt-text", b"x" * (256 << 20)),
                              ("decrypt-text", head + b"A" * (256 << 20))):
            with self.subTest(command):
                result = run([command], stdin=text, preexec_fn=restrict)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr, b"brimsolet-cli: out of memory\n")


class PipelineBoundaries(unittest.TestCase):
    """Every content size around a boundary of the file pipeline, through the tool: encrypted in
    one batch, decrypted three times, the bytes, the report lines and the exit status checked."""

    @unittest.skipIf(SANITIZED, "minutes under a sanitizer; the core's tests run these sizes there")
    def test_every_boundary_size_round_trips(self):
        table = subprocess.run([os.environ["BOUNDARY_SIZES"]], capture_output=True, check=True,
                               text=True).stdout.splitlines()
        groups = []
        for line in table:
            words = line.split()
            if "large" in words:
                continue  # tens of megabytes each: the core's tests try those
            groups.append((words[0], [int(size) for size in words[1:]]))
        self.assertGreaterEqual(len(groups), 7)
        for name, sizes in groups:
            with self.subTest(name):
                self.check_group(name, sizes)

    def check_group(self, name, sizes):
        scratch = Scratch()
        self.addCleanup(scratch.cleanup)
        inputs, contents = [], {}
        for size in sizes:
            path = scratch.write("in/%s-%d.bin" % (name, size), os.urandom(size))
            inputs.append(path)
            contents[path] = open(path, "rb").read()
        enc = scratch.mkdir("enc")
        result = run(["encrypt-files", "--write-dir", enc] + inputs)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        encrypted = [os.path.join(enc, os.path.basename(p) + ".pelvar") for p in inputs]
        self.assertEqual(result.stdout.decode(), "".join(
            "Encrypted file based on input written to %s\n" % e for e in encrypted))
        if name == "checksum_and_cipher_blocks":
            # The second implementation reads what the tool wrote.
            for path, enc_path in zip(inputs, encrypted):
                with open(enc_path, "rb") as f:
                    self.assertEqual(pf.decrypt_file(f.read(), PASSWORD),
                                     ("match", contents[path]))
        for round_ in range(3):
            dec = scratch.mkdir("dec%d" % round_)
            result = run(["decrypt-files", "--write-dir", dec] + encrypted)
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            targets = [os.path.join(dec, os.path.basename(p)) for p in inputs]
            self.assertEqual(result.stdout.decode(), "".join(
                "Checksums match. File decrypted and written to %s\n" % t for t in targets))
            for path, target in zip(inputs, targets):
                with open(target, "rb") as f:
                    self.assertTrue(f.read() == contents[path], "%s, round %d" % (target, round_))
            shutil.rmtree(dec)


class Cancelling(unittest.TestCase):
    """SIGINT or SIGTERM in the middle of a batch stops it cleanly: the file being written is
    abandoned, the files done stay whole, every FILE has its line, and the exit status is 1."""

    def start(self, args, stderr=subprocess.DEVNULL):
        read_end, write_end = os.pipe()
        os.write(write_end, PASSWORD.encode())
        os.close(write_end)
        self.addCleanup(os.close, read_end)
        return subprocess.Popen([CLI, args[0], "--password-fd", str(read_end)] + args[1:],
                                stdout=subprocess.PIPE, stderr=stderr, pass_fds=(read_end,))

    def test_a_signal_stops_the_batch_cleanly(self):
        scratch = Scratch()
        self.addCleanup(scratch.cleanup)
        contents = {"first.txt": b"first file", "gro\u00df.bin": os.urandom(96 << 20),
                    "last.txt": b"last file"}
        inputs = [scratch.write("in/" + name, data) for name, data in contents.items()]
        enc = scratch.mkdir("enc")
        self.assertEqual(run(["encrypt-files", "--write-dir", enc] + inputs).returncode, 0)
        encrypted = [os.path.join(enc, os.path.basename(p) + ".pelvar") for p in inputs]
        for signal_ in (signal.SIGINT, signal.SIGTERM):
            for command, files, suffix in (("encrypt-files", inputs, ".pelvar"),
                                           ("decrypt-files", encrypted, "")):
                with self.subTest(signal=signal_.name, command=command):
                    out = scratch.mkdir("out-%s-%s" % (signal_.name, command))
                    process = self.start([command, "--write-dir", out] + files)
                    first = os.path.join(out, "first.txt" + suffix)
                    deadline = time.monotonic() + 60
                    while not os.path.exists(first) and time.monotonic() < deadline:
                        time.sleep(0.005)
                    time.sleep(0.05)  # inside the large file
                    process.send_signal(signal_)
                    time.sleep(0.02)
                    process.send_signal(signal_)  # a second one changes nothing
                    # Nor does one that comes with the report, while the program exits.
                    report = b"".join(process.stdout.readline() for _ in files)
                    process.send_signal(signal_)
                    rest, _ = process.communicate(timeout=60)
                    self.assertEqual(process.returncode, 1)
                    lines = (report + rest).decode().splitlines()
                    self.assertEqual(len(lines), 3, lines)
                    self.assertTrue(lines[0].endswith(first), lines)
                    for line, path in zip(lines[1:], files[1:]):
                        self.assertEqual(line, "Not processed, the batch was cancelled: " + path)
                    self.assertEqual(sorted(os.listdir(out)), ["first.txt" + suffix])
                    if command == "decrypt-files":
                        with open(first, "rb") as f:
                            self.assertEqual(f.read(), contents["first.txt"])
        for path, data in zip(inputs, contents.values()):
            with open(path, "rb") as f:
                self.assertTrue(f.read() == data, path)

    def test_progress_is_shown_on_a_terminal_or_when_asked(self):
        scratch = Scratch()
        self.addCleanup(scratch.cleanup)
        source = scratch.write("in/data.bin", os.urandom(3 << 20))
        for args, shown in (([], False), (["--no-progress"], False), (["--progress"], True)):
            with self.subTest(args):
                out = scratch.mkdir("out%d" % len(os.listdir(scratch.path)))
                process = self.start(["encrypt-files", "--write-dir", out] + args + [source],
                                     stderr=subprocess.PIPE)
                report, errors = process.communicate(timeout=60)
                self.assertEqual(process.returncode, 0, errors)
                self.assertTrue(report.startswith(b"Encrypted file based on input written to"))
                if shown:
                    last = errors.decode().split("\r")[-1]
                    self.assertIn("1 of 1: data.bin [####################] 100% 3.0 MiB of 3.0 MiB",
                                  last)
                    self.assertTrue(errors.endswith(b"\n"))
                else:
                    self.assertEqual(errors, b"")
        # On a terminal it is shown unasked.
        _, transcript = converse(["encrypt-files", "--password-fd", "3", "--write-dir",
                                  scratch.mkdir("tty"), source], [], password_fd3=PASSWORD)
        self.assertIn(b"1 of 1: data.bin [", transcript)
        self.assertIn(b"100%", transcript)


class Terminal(unittest.TestCase):
    """The password asked on the terminal: echo off, asked twice for encryption."""

    def converse(self, args, answers):
        return converse(args, answers)

    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.cleanup)
        self.source = self.scratch.write("in/doc.txt", b"document")
        self.out = self.scratch.mkdir("out")

    def test_encryption_asks_twice_without_echo(self):
        status, transcript = self.converse(
            ["encrypt-files", "--write-dir", self.out, self.source],
            ["  " + PASSWORD, PASSWORD + " "])
        self.assertEqual(status, 0, transcript)
        self.assertIn(b"Password: ", transcript)
        self.assertIn(b"Encrypt password check: ", transcript)
        self.assertNotIn(PASSWORD.encode(), transcript)
        encrypted = self.scratch.read("out/doc.txt.pelvar")
        self.assertEqual(pf.decrypt_file(encrypted, PASSWORD), ("match", b"document"))

    def test_a_different_check_stops_encryption(self):
        status, transcript = self.converse(
            ["encrypt-files", "--write-dir", self.out, self.source],
            [PASSWORD, PASSWORD + "x"])
        self.assertEqual(status, 1)
        self.assertIn(MISMATCH.encode(), transcript)
        self.assertEqual(os.listdir(self.out), [])

    def test_decryption_asks_once(self):
        source = self.scratch.write("in/doc.pelvar", pf.encrypt(b"document", PASSWORD).encode())
        status, transcript = self.converse(["decrypt-files", "--write-dir", self.out, source],
                                           [PASSWORD])
        self.assertEqual(status, 0, transcript)
        self.assertNotIn(b"check", transcript)
        self.assertEqual(self.scratch.read("out/doc"), b"document")

    def test_without_a_terminal_it_says_how_to_give_the_password(self):
        result = plain_run(["decrypt-text"], stdin=b"text", start_new_session=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"--password-file", result.stderr)


class FailingOutput(unittest.TestCase):
    """Nothing appears under a target name unless its file is complete."""

    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.cleanup)
        os.chmod(self.scratch.path, 0o755)
        self.small = self.scratch.write("in/small.txt", b"small")
        self.big = self.scratch.write("in/big.bin", os.urandom(4 << 20))
        encrypted = self.scratch.mkdir("encrypted")
        result = run(["encrypt-files", "--write-dir", encrypted, self.small, self.big])
        self.assertEqual(result.returncode, 0)
        self.encrypted = [os.path.join(encrypted, "small.txt.pelvar"),
                          os.path.join(encrypted, "big.bin.pelvar")]
        self.out = self.scratch.mkdir("out")

    def expect_small_only(self, result, decrypting):
        small = os.path.join(self.out, "small.txt" if decrypting else "small.txt.pelvar")
        big = os.path.join(self.out, "big.bin" if decrypting else "big.bin.pelvar")
        if decrypting:
            expected = ("Checksums match. File decrypted and written to %s\n" % small
                        + "No can do, error decrypting (code 4) %s\n" % big)
        else:
            expected = ("Encrypted file based on input written to %s\n" % small
                        + "Error encrypting and writing %s\n" % big)
        self.assertEqual(result.stdout.decode(), expected)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(os.listdir(self.out), [os.path.basename(small)])

    def test_file_size_limit(self):
        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))
        result = run(["encrypt-files", "--write-dir", self.out, self.small, self.big],
                     preexec_fn=limit)
        self.expect_small_only(result, False)
        self.assertEqual(result.stderr.decode(), "brimsolet-cli: %s: file too large\n" % self.big)
        shutil.rmtree(self.out)
        os.mkdir(self.out)
        result = run(["decrypt-files", "--write-dir", self.out] + self.encrypted, preexec_fn=limit)
        self.expect_small_only(result, True)
        self.assertEqual(result.stderr.decode(),
                         "brimsolet-cli: %s: file too large\n" % self.encrypted[1])

    def test_full_disk(self):
        # A small file system of its own, in a mount namespace of its own.
        if subprocess.run(["unshare", "-rm", "true"], capture_output=True).returncode != 0:
            self.skipTest("no mount namespaces here")
        for command, inputs, decrypting in (("encrypt-files", [self.small, self.big], False),
                                            ("decrypt-files", self.encrypted, True)):
            with self.subTest(command):
                script = ('mount -t tmpfs -o size=2m none "$1" && shift && "$@"; status=$?; '
                          'ls -A "$OUT" >&2; exit $status')
                read_end, write_end = os.pipe()
                os.write(write_end, PASSWORD.encode())
                os.close(write_end)
                result = subprocess.run(
                    ["unshare", "-rm", "sh", "-c", script, "sh", self.out, CLI, command,
                     "--password-fd", str(read_end), "--write-dir", self.out] + inputs,
                    capture_output=True, pass_fds=(read_end,), timeout=120,
                    env=dict(os.environ, OUT=self.out))
                os.close(read_end)
                self.assertEqual(result.returncode, 1, result.stderr)
                small = "small.txt" if decrypting else "small.txt.pelvar"
                # The reason for the failed file, then what the folder holds.
                self.assertEqual(result.stderr.decode().splitlines(),
                                 ["brimsolet-cli: %s: no space left on device" % inputs[1], small])
                self.assertIn("%s/%s\n" % (self.out, small), result.stdout.decode())
                self.assertTrue(result.stdout.decode().splitlines()[1].startswith(
                    "No can do" if decrypting else "Error encrypting"))

    def test_unwritable_write_directory(self):
        standing = self.scratch.write("out/standing", b"before")
        os.chmod(self.out, 0o555)
        # The superuser ignores permissions: the tool then runs as nobody.
        drop = (lambda: (os.setgid(65534), os.setuid(65534))) if os.geteuid() == 0 else None
        result = run(["encrypt-files", "--write-dir", self.out, self.small, self.big],
                     preexec_fn=drop)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.decode(),
                         "Error encrypting and writing %s/small.txt.pelvar\n" % self.out
                         + "Error encrypting and writing %s/big.bin.pelvar\n" % self.out)
        self.assertEqual(os.listdir(self.out), ["standing"])
        with open(standing, "rb") as source:
            self.assertEqual(source.read(), b"before")

    @unittest.skipUnless(os.geteuid() == 0, "the tool is not dumpable: only root may see the "
                         "file it is writing, to kill it half way (CI runs this as root)")
    def test_killed_half_way(self):
        huge = self.scratch.path + "/in/huge.bin"
        with open(huge, "wb") as out:
            out.truncate(512 << 20)
        for command, source in (("encrypt-files", huge), ("decrypt-files", None)):
            with self.subTest(command):
                if source is None:
                    source = self.scratch.path + "/in/huge.bin.pelvar"
                    result = run(["encrypt-files", "--write-dir", self.scratch.path + "/in",
                                  huge])
                    self.assertEqual(result.returncode, 0)
                read_end, write_end = os.pipe()
                os.write(write_end, PASSWORD.encode())
                os.close(write_end)
                process = subprocess.Popen(
                    [CLI, command, "--password-fd", str(read_end), "--write-dir", self.out,
                     source], stdout=subprocess.DEVNULL, pass_fds=(read_end,))
                os.close(read_end)
                caught = self.wait_for_output_in_progress(process.pid)
                process.send_signal(signal.SIGKILL)
                process.wait(timeout=30)
                self.assertTrue(caught, "the batch ended before it could be killed")
                self.assertEqual(process.returncode, -signal.SIGKILL)
                self.assertEqual(os.listdir(self.out), [])

    def wait_for_output_in_progress(self, pid):
        """Waits until the process holds a file in the write directory with bytes in it."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                for fd in os.listdir("/proc/%d/fd" % pid):
                    link = "/proc/%d/fd/%s" % (pid, fd)
                    if (os.readlink(link).startswith(self.out + "/")
                            and os.stat(link).st_size > (1 << 20)):
                        return True
            except OSError:
                pass
            time.sleep(0.002)
        return False


if __name__ == "__main__":
    unittest.main()
