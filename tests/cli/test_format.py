"""The tool and a second, independent implementation of the format read each other's output,
and both read the known-answer vectors as their columns say."""

import base64
import os
import unittest

import pelvar_format as pf
from cli_support import PASSWORD, Scratch, length_refused, load_vectors, run

FAILURE_TEXTS = {pf.LENGTH_MESSAGE, pf.FAILED, *pf.CHECK_MESSAGES.values()}


def length_problem(password):
    """What brimsolet-cli says is wrong with a password (bytes) whose length does not fit."""
    length = len(pf.trim(pf.decode_utf8(password)))
    return "empty" if length == 0 else "too short" if length < pf.MIN_PASSWORD else "too long"


class IndependentImplementation(unittest.TestCase):
    def test_reads_every_vector(self):
        rows = load_vectors()
        self.assertEqual(len(rows), 36)
        for row in rows:
            with self.subTest(row["name"]):
                password = row["password"].decode("utf-8")
                result = pf.decrypt_text(row["input"].decode("utf-8"), password)
                self.assertEqual(result[0].encode("utf-8"), row["text"])
                self.assertEqual(len(result), row["count"])
                outcome, content = pf.decrypt_file(row["input"], password)
                self.assertEqual(outcome, row["outcome"])
                self.assertEqual(content or b"", row["content"])


    def test_bits_under_the_padding_are_refused_though_a_lenient_decoder_reads_them(self):
        # The decision the vector pins: strict Base64, as RFC 4648 allows a decoder to be.
        row = next(r for r in load_vectors() if r["name"] == "iv-bits-under-padding-refused")
        text = row["input"].decode("ascii")
        iv = text[:text.index(pf.MARKER)]
        self.assertEqual(len(base64.b64decode(iv)), 16)  # lenient: the same 16 bytes
        with self.assertRaises(pf.Failed):
            pf.b64decode_strict(iv)
        self.assertEqual((row["outcome"], row["text"]), ("code4", pf.FAILED.encode()))


class VectorsThroughTheTool(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.cleanup)

    def test_every_vector_as_a_file(self):
        for row in load_vectors():
            with self.subTest(row["name"]):
                name = row["name"]
                source = self.scratch.write("in/%s.pelvar" % name, row["input"])
                out = self.scratch.mkdir("out-" + name)
                target = os.path.join(out, name)
                result = run(["decrypt-files", "--write-dir", out, source],
                             password=row["password"])
                outcome = row["outcome"]
                if outcome == "len":
                    self.assertEqual(result.stderr, (length_refused(
                        "Nothing done, error code 000", length_problem(row["password"])) +
                        "\n").encode())
                    self.assertEqual(result.stdout, b"")
                elif outcome in ("match", "mismatch"):
                    verdict = ("Checksums match." if outcome == "match"
                               else "Checksums do not match, there may be a problem.")
                    self.assertEqual(result.stdout.decode(),
                                     "%s File decrypted and written to %s\n" % (verdict, target))
                    self.assertEqual(self.scratch.read(target), row["content"])
                elif outcome == "code4":
                    self.assertEqual(result.stdout.decode(),
                                     "No can do, error decrypting (code 4) %s\n" % target)
                else:
                    self.assertEqual(result.stdout.decode(),
                                     "File does not fit with system (code %s), File: '%s'.\n"
                                     % (outcome[4:], source))
                if outcome not in ("match", "mismatch"):
                    self.assertEqual(os.listdir(out), [])
                self.assertEqual(result.returncode, 0 if outcome == "match" else 1)

    def test_every_vector_as_a_text(self):
        for row in load_vectors():
            with self.subTest(row["name"]):
                result = run(["decrypt-text"], stdin=row["input"], password=row["password"])
                if row["count"] == 2:
                    self.assertEqual(result.stdout, row["text"])
                    self.assertEqual(result.stderr, (pf.CHECKSUM_WARNING + "\n").encode())
                    self.assertEqual(result.returncode, 3)
                elif row["text"].decode("utf-8") in FAILURE_TEXTS:
                    message = row["text"].decode("utf-8")
                    if row["outcome"] == "len":
                        message = length_refused(message, length_problem(row["password"]))
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(result.stderr, (message + "\n").encode())
                    self.assertEqual(result.returncode, 1)
                else:
                    self.assertEqual(result.stdout, row["text"])
                    self.assertEqual(result.stderr, b"")
                    self.assertEqual(result.returncode, 0)


TEXTS = ["Attack at dawn.", "", "  white space around \n\t", "Gr\u00fc\u00dfe \U0001F600 \u2028 inside",
         "x" * 100000]
CONTENTS = [b"", b"\x00\xff\xfe not UTF-8 \r\n", b"line\n\n", os.urandom((3 << 20) + 5)]


class RoundTrips(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.cleanup)

    def test_texts_the_tool_encrypts(self):
        for text in TEXTS:
            with self.subTest(text[:20]):
                result = run(["encrypt-text"], stdin=text.encode("utf-8"))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.endswith(b"\n"))
                encrypted = result.stdout[:-1].decode("ascii")
                self.assertNotIn("\n", encrypted)
                self.assertEqual(pf.decrypt_text(encrypted, PASSWORD), [pf.trim(text)])

    def test_files_the_tool_encrypts(self):
        out = self.scratch.mkdir("enc")
        for index, content in enumerate(CONTENTS):
            with self.subTest(len(content)):
                source = self.scratch.write("plain/f%d.bin" % index, content)
                result = run(["encrypt-files", "--write-dir", out, source])
                self.assertEqual(result.returncode, 0, result.stdout)
                encrypted = self.scratch.read("enc/f%d.bin.pelvar" % index)
                self.assertEqual(pf.decrypt_file(encrypted, PASSWORD), ("match", content))

    def test_texts_the_tool_decrypts(self):
        for text in TEXTS + ["line\n\n"]:
            with self.subTest(text[:20]):
                encrypted = pf.encrypt(text.encode("utf-8"), PASSWORD)
                result = run(["decrypt-text"], stdin=("\n " + encrypted + " \n").encode())
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, text.encode("utf-8"))

    def test_files_the_tool_decrypts(self):
        out = self.scratch.mkdir("dec")
        for index, content in enumerate(CONTENTS):
            with self.subTest(len(content)):
                source = self.scratch.write("enc/f%d.pelvar" % index,
                                            pf.encrypt(content, PASSWORD).encode())
                result = run(["decrypt-files", "--write-dir", out, source])
                self.assertEqual(result.stdout.decode(),
                                 "Checksums match. File decrypted and written to %s/f%d\n"
                                 % (out, index))
                self.assertEqual(result.returncode, 0)
                self.assertEqual(self.scratch.read("dec/f%d" % index), content)


if __name__ == "__main__":
    unittest.main()
