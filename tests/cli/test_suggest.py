"""brimsolet-cli suggest-password: what it writes where, that every passphrase is a password both
implementations of the format take, that the word count is kept within what always fits, and
that no two runs give the same passphrase."""

import math
import os
import subprocess
import unittest

import pelvar_format as pf
from cli_support import CLI, Scratch

WORD_LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "core",
                         "wordlist", "eff_large_wordlist.txt")


def load_words():
    with open(WORD_LIST, encoding="ascii") as source:
        return [line.rstrip("\n").split("\t")[1] for line in source]


WORDS = load_words()
LISTED = set(WORDS)


def suggest(*args, stdout=subprocess.PIPE):
    return subprocess.run([CLI, "suggest-password"] + list(args), stdout=stdout,
                          stderr=subprocess.PIPE, timeout=60)


class Suggestion(unittest.TestCase):
    def check_passphrase(self, line, words):
        """The passphrase on its line: `words` listed words joined by single spaces, 16 to 100
        characters; returns it."""
        self.assertTrue(line.endswith(b"\n"), line)
        passphrase = line[:-1].decode("ascii")
        self.assertNotIn("\n", passphrase)
        self.assertTrue(16 <= len(passphrase) <= 100, passphrase)
        parts = passphrase.split(" ")
        self.assertEqual(len(parts), words, passphrase)
        for part in parts:
            self.assertIn(part, LISTED, passphrase)
        return passphrase

    def test_each_word_count_and_its_bits(self):
        for words, bits in ((None, "77.5"), (5, "64.6"), (6, "77.5"), (7, "90.5"), (8, "103.4"),
                            (9, "116.3"), (10, "129.2")):
            with self.subTest(words=words):
                result = suggest(*(["--words", str(words)] if words else []))
                self.assertEqual(result.returncode, 0, result.stderr)
                count = words or 6
                self.check_passphrase(result.stdout, count)
                self.assertEqual(result.stderr.decode(),
                                 "%s bits: %d words, each one of 7776\n" % (bits, count))
                self.assertEqual(bits, "%.1f" % (count * math.log2(len(WORDS))))

    def test_a_passphrase_encrypts_and_decrypts_in_both_implementations(self):
        scratch = Scratch()
        self.addCleanup(scratch.cleanup)
        for words in (5, 10):
            with self.subTest(words=words):
                path = scratch("pw-%d" % words)
                with open(path, "wb") as out:
                    self.assertEqual(suggest("--words", str(words), stdout=out).returncode, 0)
                with open(path, "rb") as source:
                    passphrase = self.check_passphrase(source.read(), words)
                text = "Сообщение, 消息, رسالة: a text under a suggested passphrase".encode()
                encrypted = subprocess.run(
                    [CLI, "encrypt-text", "--password-file", path], input=text,
                    capture_output=True, timeout=60)
                self.assertEqual(encrypted.returncode, 0, encrypted.stderr)
                self.assertEqual(pf.decrypt_text(encrypted.stdout.decode().strip(), passphrase),
                                 [text.decode()])
                theirs = pf.encrypt(text, passphrase)
                decrypted = subprocess.run(
                    [CLI, "decrypt-text", "--password-file", path], input=theirs.encode(),
                    capture_output=True, timeout=60)
                self.assertEqual((decrypted.returncode, decrypted.stdout), (0, text),
                                 decrypted.stderr)

    def test_no_two_runs_alike(self):
        seen = set()
        for _ in range(300):
            result = suggest("--words", "5")
            self.assertEqual(result.returncode, 0)
            self.assertNotIn(result.stdout, seen)
            seen.add(result.stdout)

    def test_word_counts_that_could_break_the_rule_are_usage_errors(self):
        for value, reason in (("4", "--words takes 5 to 10: fewer words may make a passphrase "
                                    "shorter than 16 characters, more may make one longer than "
                                    "100"),
                              ("11", "--words takes 5 to 10"),
                              ("six", "--words needs a number of words, not 'six'"),
                              ("", "--words needs a number of words, not ''")):
            with self.subTest(value=value):
                result = suggest("--words=" + value)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertTrue(result.stderr.startswith(("brimsolet-cli: " + reason).encode()),
                                result.stderr)
                self.assertIn(b"usage: brimsolet-cli", result.stderr)
        result = suggest("--password-fd", "0")
        self.assertEqual((result.returncode, result.stdout), (2, b""))

    def test_a_closed_standard_output_fails(self):
        result = subprocess.run(f'exec "{CLI}" suggest-password >&-', shell=True,
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot write to standard output", result.stderr)

    def test_help_tells_it(self):
        help_text = subprocess.run([CLI, "--help"], capture_output=True, timeout=60).stdout
        for words in (b"suggest-password [--words N]", b"7776", b"16 to 100", b"SECURITY.md"):
            self.assertIn(words, help_text)


if __name__ == "__main__":
    unittest.main()
