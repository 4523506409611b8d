"""Folders with -r: every regular file below a folder encrypted and decrypted at the same place
below the write directory's folder of that name, byte for byte; links, FIFOs and loops skipped
with their reason; nothing overwritten; the write directory never walked."""

import os
import stat
import subprocess
import unittest

import pelvar_format as pf
from cli_support import PASSWORD, Scratch, run

# A tree as users have them: nested folders, hidden files, names in several scripts and one that
# is not UTF-8, sizes around the cipher's block (0, 15, 16, 17) and a larger one.
FILES = {
    b"photos/2024/a.jpg": b"\xff\xd8" + bytes(range(256)) * 40,
    b"photos/2024/summer/\xce\xb8\xce\xac\xce\xbb\xce\xb1\xcf\x83\xcf\x83\xce\xb1.png": b"",
    b"photos/.hidden/.secret": b"0123456789abcde",
    b"photos/.profile": b"0123456789abcdef",
    b"photos/\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0/\xe6\x96\x87\xe6\x9b\xb8.txt":
        b"0123456789abcdefg",
    b"photos/\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a.md": "مرحبا\n".encode(),
    b"photos/latin1-\xe9t\xe9.txt": b"not UTF-8 in its name",
    b"photos/zz/deeper/deepest/last": b"the last file",
}


def make_tree(scratch):
    """The tree of FILES in the scratch folder, with a link to a file, one to a folder, a dangling
    one, a FIFO and an empty folder."""
    base = os.fsencode(scratch.path)
    for name, data in FILES.items():
        path = os.path.join(base, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
    os.symlink(b"a.jpg", os.path.join(base, b"photos/2024/link-to-file"))
    os.symlink(b"2024", os.path.join(base, b"photos/link-to-folder"))
    os.symlink(b"nowhere", os.path.join(base, b"photos/dangling"))
    os.mkfifo(os.path.join(base, b"photos/2024/fifo"))
    os.mkdir(os.path.join(base, b"photos/empty"))
    return base


def report_lines(completed):
    return completed.stdout.decode("utf-8").splitlines()


def shown(name):
    """A name as the report shows it: bytes that are not UTF-8 as \\xHH."""
    return name.decode("utf-8", errors="backslashreplace")


def regular_files(root):
    """Every regular file below `root` (bytes), by its path below it, with its content."""
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if stat.S_ISREG(os.lstat(path).st_mode):
                with open(path, "rb") as f:
                    found[os.path.relpath(path, root)] = f.read()
    return found


class FolderRoundTrip(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.cleanup)
        self.base = make_tree(self.scratch)
        self.scratch.mkdir("enc")
        self.scratch.mkdir("dec")

    def encrypt(self, *extra):
        return run(["encrypt-files", "--write-dir", self.scratch("enc"), *extra,
                    self.scratch("photos")])

    def test_every_file_round_trips_and_every_skip_says_why(self):
        encrypted = self.encrypt("-r")
        self.assertEqual(encrypted.returncode, 1, encrypted.stderr)  # not everything encrypted
        src = self.scratch("photos")
        enc = self.scratch("enc", "photos")
        # Depth first, each folder's names in byte order.
        expected = [
            "Encrypted file based on input written to %s/.hidden/.secret.pelvar" % enc,
            "Encrypted file based on input written to %s/.profile.pelvar" % enc,
            "Encrypted file based on input written to %s/2024/a.jpg.pelvar" % enc,
            "SKIPPED, a named pipe (FIFO) is not read: %s/2024/fifo" % src,
            "SKIPPED, a symbolic link is not followed: %s/2024/link-to-file" % src,
            "Encrypted file based on input written to %s/2024/summer/θάλασσα.png.pelvar" % enc,
            "SKIPPED, a broken symbolic link is not followed: %s/dangling" % src,
            "Encrypted file based on input written to %s/latin1-\\xe9t\\xe9.txt.pelvar" % enc,
            "SKIPPED, a symbolic link is not followed: %s/link-to-folder" % src,
            "Encrypted file based on input written to %s/zz/deeper/deepest/last.pelvar" % enc,
            "Encrypted file based on input written to %s/папка/文書.txt.pelvar" % enc,
            "Encrypted file based on input written to %s/عربي.md.pelvar" % enc,
        ]
        self.assertEqual(report_lines(encrypted), expected)
        # Each encrypted file decrypts, in the format's own implementation, to its input.
        for name, data in FILES.items():
            relative = name[len(b"photos/"):]
            with open(os.path.join(os.fsencode(enc), relative + b".pelvar"), "rb") as f:
                self.assertEqual(pf.decrypt_file(f.read(), PASSWORD), ("match", data), name)

        decrypted = run(["decrypt-files", "-r", "--write-dir", self.scratch("dec"), enc])
        self.assertEqual(decrypted.returncode, 0, decrypted.stderr)
        self.assertEqual(len(report_lines(decrypted)), len(FILES))
        self.assertTrue(all(line.startswith("Checksums match. File decrypted and written to ")
                            for line in report_lines(decrypted)))
        back = regular_files(os.fsencode(self.scratch("dec", "photos")))
        self.assertEqual(back, {name[len(b"photos/"):]: data for name, data in FILES.items()})
        # The decrypted tree is its owner's only, as decrypted files are.
        for folder, dirs, names in os.walk(os.fsencode(self.scratch("dec"))):
            for d in dirs:
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(folder, d)).st_mode) & 0o077,
                                 0, d)
            for n in names:
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(folder, n)).st_mode) & 0o077,
                                 0, n)

        # verify-files -r checks the same tree and writes nothing.
        verified = run(["verify-files", "--recursive", enc])
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertEqual(len(report_lines(verified)), len(FILES))

    def test_running_again_overwrites_nothing(self):
        self.assertEqual(self.encrypt("-r").returncode, 1)
        enc = self.scratch("enc", "photos")
        before = {path: (os.stat(os.path.join(os.fsencode(enc), path)).st_ino, data)
                  for path, data in regular_files(os.fsencode(enc)).items()}
        # One output taken away: it alone is made again.
        os.unlink(os.path.join(enc, ".profile.pelvar"))
        again = self.encrypt("-r")
        self.assertEqual(again.returncode, 1)
        lines = report_lines(again)
        exists = [line for line in lines if line.startswith("Target file exists")]
        self.assertEqual(len(exists), len(FILES) - 1)
        self.assertIn("Encrypted file based on input written to %s/.profile.pelvar" % enc, lines)
        after = regular_files(os.fsencode(enc))
        for path, (inode, data) in before.items():
            if path == b".profile.pelvar":
                continue
            self.assertEqual(os.stat(os.path.join(os.fsencode(enc), path)).st_ino, inode, path)
            self.assertEqual(after[path], data, path)
        # Decrypting twice: the second time every output exists.
        self.assertEqual(run(["decrypt-files", "-r", "--write-dir", self.scratch("dec"),
                              enc]).returncode, 0)
        twice = run(["decrypt-files", "-r", "--write-dir", self.scratch("dec"), enc])
        self.assertEqual(twice.returncode, 1)
        self.assertTrue(all(line.startswith("Output file already exists: ")
                            for line in report_lines(twice)), twice.stdout)

    def test_a_write_directory_inside_the_tree_is_not_walked(self):
        inside = self.scratch.mkdir("photos/2024/out")
        for _ in range(2):
            completed = run(["encrypt-files", "-r", "--write-dir", inside,
                             self.scratch("photos")])
            lines = report_lines(completed)
            self.assertIn("SKIPPED, the write directory is not walked into: %s"
                          % inside, lines)
            self.assertFalse(any("out/photos/2024/out" in line for line in lines), lines)
        self.assertFalse(os.path.exists(os.path.join(inside, "photos", "2024", "out")))

    def test_without_recursive_a_folder_keeps_its_line(self):
        completed = self.encrypt()
        self.assertEqual(completed.returncode, 1)
        self.assertEqual(report_lines(completed), ["File not found: %s" % self.scratch("photos")])
        self.assertIn("the input is a directory, not a regular file", completed.stderr.decode())
        self.assertEqual(os.listdir(self.scratch("enc")), [])

    def test_a_folder_that_cannot_be_read_is_said_and_the_rest_go_on(self):
        if os.geteuid() == 0:
            self.skipTest("root reads every folder")
        locked = self.scratch("photos", "zz")
        os.chmod(locked, 0)
        completed = self.encrypt("-r")
        self.assertIn("SKIPPED, could not be read: %s" % locked, report_lines(completed))
        self.assertIn("%s: permission denied" % locked, completed.stderr.decode())


class FolderLoop(unittest.TestCase):
    """A folder bind-mounted below itself: the walk ends, each folder walked once."""

    def test_a_bind_mounted_loop_ends(self):
        scratch = Scratch()
        self.addCleanup(scratch.cleanup)
        scratch.write("tree/a.txt", b"a")
        loop = scratch.mkdir("tree/sub/loop")
        mounted = subprocess.run(["mount", "--bind", scratch("tree"), loop],
                                 capture_output=True, check=False)
        if mounted.returncode != 0:
            self.skipTest("cannot bind-mount here: %s" % mounted.stderr.decode().strip())
        self.addCleanup(subprocess.run, ["umount", loop], check=False)
        scratch.mkdir("enc")
        completed = run(["encrypt-files", "-r", "--write-dir", scratch("enc"), scratch("tree")])
        self.assertEqual(report_lines(completed), [
            "Encrypted file based on input written to %s/tree/a.txt.pelvar" % scratch("enc"),
            "SKIPPED, a folder walked already (a loop) is not walked again: %s"
            % scratch("tree/sub/loop"),
        ])


class RecursiveArguments(unittest.TestCase):
    def test_recursive_belongs_to_the_file_commands(self):
        for option in ["-r", "--recursive"]:
            completed = run(["encrypt-text", option])
            self.assertEqual(completed.returncode, 2)
            self.assertIn(option + " belongs to the file commands", completed.stderr.decode())
        completed = run(["encrypt-files", "-rx", "--write-dir", "/tmp", "f"])
        self.assertEqual(completed.returncode, 2)
        self.assertIn("unknown option '-rx'", completed.stderr.decode())

    def test_files_and_folders_mix_in_their_order(self):
        scratch = Scratch()
        self.addCleanup(scratch.cleanup)
        first = scratch.write("first.txt", b"1")
        scratch.write("folder/inner.txt", b"2")
        last = scratch.write("last.txt", b"3")
        out = scratch.mkdir("out")
        completed = run(["encrypt-files", "-r", "--write-dir", out, first, scratch("folder") + "/",
                         last])
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(report_lines(completed), [
            "Encrypted file based on input written to %s/first.txt.pelvar" % out,
            "Encrypted file based on input written to %s/folder/inner.txt.pelvar" % out,
            "Encrypted file based on input written to %s/last.txt.pelvar" % out,
        ])


if __name__ == "__main__":
    unittest.main()
