"""brimsolet-cli in the user's language: English byte for byte under C and English locales, every
text a user reads marked under the pseudo-translation, German and Arabic from the bundle's
catalogues, and catalogues complete for the tool's texts."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import language_runs as runs
import cli_support
from cli_support import CLI, PASSWORD, Scratch

HERE = os.path.dirname(os.path.abspath(__file__))
PO_DIR = os.path.join(HERE, "..", "..", "po")
OPEN, CLOSE = "\u27e6", "\u27e7"
FSI, PDI = "\u2068", "\u2069"
# The sources whose texts this tool shows (the catalogues' references).
SOURCES = ("cli/", "core/pelvar/messages.")


def installed_locales():
    listed = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    return {name.lower().replace("utf-8", "utf8") for name in listed}


def need_locale(test, name):
    if name.lower().replace("utf-8", "utf8") not in installed_locales():
        test.skipTest("the locale %s is not installed (scripts/setup.sh generates it)" % name)


def read_po(path):
    """The entries of a .po file: dicts with ctxt, id, plural, strs (list), fuzzy, refs."""
    entries = []
    with open(path, encoding="utf-8") as po:
        blocks = po.read().split("\n\n")
    for block in blocks:
        entry = {"ctxt": None, "id": None, "plural": None, "strs": [], "fuzzy": False, "refs": []}
        field = None
        for line in block.splitlines():
            if line.startswith("#:"):
                entry["refs"] += line[2:].split()
            elif line.startswith("#,"):
                entry["fuzzy"] = entry["fuzzy"] or "fuzzy" in line
            elif line.startswith("#"):
                continue
            else:
                match = re.match(r'^(msgctxt|msgid_plural|msgid|msgstr(?:\[\d\])?) (".*")$', line)
                if match:
                    field = match.group(1)
                    value = json.loads(match.group(2))
                    if field.startswith("msgstr"):
                        entry["strs"].append(value)
                    else:
                        entry[{"msgctxt": "ctxt", "msgid": "id", "msgid_plural": "plural"}[field]] \
                            = value
                elif line.startswith('"') and field:
                    value = json.loads(line)
                    if field.startswith("msgstr"):
                        entry["strs"][-1] += value
                    else:
                        key = {"msgctxt": "ctxt", "msgid": "id", "msgid_plural": "plural"}[field]
                        entry[key] += value
        if entry["id"]:
            entries.append(entry)
    return entries


def catalogue(lang):
    return {(e["ctxt"], e["id"]): e for e in read_po(os.path.join(PO_DIR, lang + ".po"))}


def fill(pattern, values):
    """The program's own way of putting values into a pattern (%s in order, %N$s by number)."""
    values = list(values)
    order = iter(values)
    return re.sub(r"%(\d)\$s|%s", lambda m: values[int(m.group(1)) - 1] if m.group(1)
                  else next(order), pattern)


class EnglishLocales(unittest.TestCase):
    """Under C and English locales, and whenever LC_ALL=C, the bytes the tool writes today."""

    @classmethod
    def setUpClass(cls):
        with open(os.path.join(HERE, "english_outputs.json"), encoding="ascii") as pinned:
            cls.pinned = runs.from_json(json.load(pinned))

    def check(self, env):
        got = runs.run_all(env)
        self.assertEqual([r["what"] for r in got], [r["what"] for r in self.pinned])
        for now, then in zip(got, self.pinned):
            with self.subTest(what=now["what"], env=env):
                self.assertEqual(now, then)

    def test_c(self):
        self.check({"LC_ALL": "C"})

    def test_c_utf8(self):
        self.check({"LC_ALL": "C.UTF-8"})
        self.check({"LANG": "C.UTF-8"})

    def test_english(self):
        need_locale(self, "en_US.UTF-8")
        self.check({"LANG": "en_US.UTF-8"})
        self.check({"LANG": "en_US.UTF-8", "LANGUAGE": "en_GB:en"})

    def test_lc_all_c_wins_over_a_language(self):
        need_locale(self, "de_DE.UTF-8")
        self.check({"LC_ALL": "C", "LANG": "de_DE.UTF-8", "LANGUAGE": "de"})


def converse(argv, env, answers):
    """Runs the tool on a terminal of its own, answering its prompts; returns the transcript."""
    return cli_support.converse(argv, answers, env=env, prompt_ends=(b":", CLOSE.encode()))[1]


def environment(extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("LC_") and k not in ("LANG", "LANGUAGE")}
    env.update(extra)
    return env


class PseudoTranslation(unittest.TestCase):
    """Every text a user reads goes through the catalogue: under the pseudo-translation each is
    inside the marks, and what is left outside them is values (names, paths, numbers), the
    program's name before a message, and punctuation."""

    ENV = {"LANG": "de_DE.UTF-8", "LANGUAGE": "x-pseudo"}
    # Values the runs put into the texts, as they are shown, longest first.
    VALUES = sorted(set(runs.NAMES.values()) | {"already.pelvar", "missing.txt", "folder",
                                                "folder/link", "folder/pipe", "stale.pelvar",
                                                "missing.pelvar", "a secret text"},
                    key=len, reverse=True)

    def setUp(self):
        need_locale(self, "de_DE.UTF-8")
        marked = os.path.join(os.path.dirname(CLI), "share", "locale", "x-pseudo")
        if not os.path.isdir(marked):
            self.skipTest("no pseudo-translation beside %s (a build with the tests makes it)" % CLI)

    def unmarked(self, text):
        """What is left of `text` outside the marks once the values are taken out: a line for each
        line of the text that still has words."""
        left = []
        previous = None
        while previous != text:  # marks inside marks, the innermost first; a mark may hold lines
            previous = text
            text = re.sub(OPEN + "[^" + OPEN + CLOSE + "]*" + CLOSE, " ", text)
        for line in re.split(r"[\r\n]", text):
            line = re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", line)
            line = re.sub(r"^brimsolet-cli: ", "", line)
            for value in self.VALUES:
                line = line.replace(value, " ")
            line = re.sub(r"\S*(enc|dec|taken|absent)\S*/\S+", " ", line)  # paths written
            if re.search(r"[^\W\d_]", line):
                left.append(line.strip())
        return left

    def test_every_run_is_marked(self):
        failures = []
        for run in runs.run_all(self.ENV, more=True):
            for stream in ("stdout", "stderr"):
                text = run[stream].decode("utf-8", "surrogateescape")
                if run["what"] == "decrypt text" and stream == "stdout":
                    continue  # the decrypted text itself
                for line in self.unmarked(text):
                    failures.append("%s (%s): %r" % (run["what"], stream, line))
        self.assertEqual(failures, [], "texts shown without the catalogue:\n" + "\n".join(failures))

    def test_the_runs_reach_the_texts(self):
        # The check above sees the texts it checks: each kind of output is there, marked.
        seen = "".join(r["stdout"].decode("utf-8", "replace") + r["stderr"].decode("utf-8", "replace")
                       for r in runs.run_all(self.ENV, more=True))
        for text in ("usage: brimsolet-cli", "Usage:", "File not found: ", "SKIPPED, ",
                     "a named pipe (FIFO)", "the input is ", "a wrong password or damaged data",
                     "No can do", "Target file exists", "Output file already exists",
                     "File checked, nothing written", "Nothing done, error code 000",
                     "the password is too short", "Failed to decrypt.", "bits: ",
                     "No such file or directory", "the target's name is taken by ",
                     "cannot read the password from descriptor", "Bad file descriptor",
                     "longer than 4096 bytes", "not valid UTF-8", "the password is empty",
                     "the password is too long", "Is a directory"):
            with self.subTest(text):
                at = seen.find(text)
                self.assertGreaterEqual(at, 0)
                self.assertGreater(seen.count(OPEN, 0, at), seen.count(CLOSE, 0, at))

    def test_progress_line_is_marked_and_fits(self):
        scratch = Scratch()
        self.addCleanup(scratch.cleanup)
        long_name = "نص " * 40 + ".txt"
        scratch.write(long_name, b"x" * 3000)
        scratch.write("pw", PASSWORD.encode())
        scratch.mkdir("enc")
        result = subprocess.run([CLI, "encrypt-files", "--password-file", "pw", "--progress",
                                 "--write-dir", "enc", long_name], capture_output=True,
                                timeout=120, cwd=scratch.path, env=environment(self.ENV))
        text = result.stderr.decode("utf-8")  # cut between characters only: decodes
        last = text.split("\r")[-1].replace("\x1b[K", "").rstrip("\n")
        self.assertIn(OPEN + "1 of 1" + CLOSE, last)
        self.assertRegex(last, OPEN + r"[\d,]+ " + OPEN + "KiB" + CLOSE + " of ")
        self.assertEqual(self.unmarked(last.replace("نص", " ")), [], last)
        # The terminal's 80 columns less one, the marks each one column.
        self.assertLessEqual(len(last), 79, last)
        self.assertGreater(len(last), 70, last)

    def test_the_password_prompts_are_marked(self):
        scratch = Scratch()
        self.addCleanup(scratch.cleanup)
        source = scratch.write("doc.txt", b"document")
        out = scratch.mkdir("out")
        transcript = converse(["encrypt-files", "--write-dir", out, source],
                              environment(self.ENV), [PASSWORD, PASSWORD + "x"]).decode()
        self.assertIn(OPEN + "Password:" + CLOSE + " ", transcript)
        self.assertIn(OPEN + "Encrypt password check:" + CLOSE + " ", transcript)
        self.assertEqual(self.unmarked(transcript), [], transcript)


class Languages(unittest.TestCase):
    """German and Arabic from the catalogues in the bundle: the tool's lines are the catalogue's
    translations, with the values in their places, Arabic ones isolated."""

    def run_in(self, lang, only):
        return {r["what"]: r for r in runs.run_all({"LANG": lang}, only=only)}

    def test_german(self):
        need_locale(self, "de_DE.UTF-8")
        de = catalogue("de")
        got = self.run_in("de_DE.UTF-8", {"help", "encrypt batch", "suggest", "encrypt to nowhere"})
        help_first = de[(None, next(k[1] for k in de if k[1].startswith("brimsolet-cli: encrypt "
                                                                          "and decrypt")))]
        self.assertEqual(got["help"]["stdout"].decode().splitlines()[0],
                         help_first["strs"][0].splitlines()[0])
        self.assertNotEqual(help_first["strs"][0], help_first["id"])
        report = got["encrypt batch"]["stdout"].decode().splitlines()
        written = de[(None, "Encrypted file based on input written to %s")]["strs"][0]
        self.assertEqual(report[1], fill(written, ["enc/" + runs.ARABIC + ".pelvar"]))
        self.assertEqual(report[5], fill(de[(None, "File not found: %s")]["strs"][0],
                                         ["missing.txt"]))
        # The number in the locale's form, the words in the form for their count.
        strength = de[(None, "%s bits: %s word, each one of %s")]["strs"][1]
        self.assertEqual(got["suggest"]["stderr"].decode(),
                         fill(strength, ["90,5", "7", "7776"]) + "\n")
        # The system's reason from the catalogue's table, inside the translated sentence.
        reason = de[(None, "No such file or directory")]["strs"][0]
        self.assertEqual(got["encrypt to nowhere"]["stderr"].decode(), "brimsolet-cli: " +
                         fill(de[(None, "the write directory %s: %s")]["strs"][0],
                              ["absent", reason]) + "\n")

    def test_arabic(self):
        need_locale(self, "ar_EG.UTF-8")
        ar = catalogue("ar")
        got = self.run_in("ar_EG.UTF-8", {"help", "encrypt batch", "decrypt wrong password",
                                          "encrypt recursive", "suggest"})
        help_key = next(k for k in ar if k[1].startswith("brimsolet-cli: encrypt and decrypt"))
        self.assertEqual(got["help"]["stdout"].decode().splitlines()[0],
                         ar[help_key]["strs"][0].splitlines()[0])
        report = got["encrypt batch"]["stdout"].decode().splitlines()
        written = ar[(None, "Encrypted file based on input written to %s")]["strs"][0]
        path = "enc/" + runs.ARABIC + ".pelvar"
        self.assertEqual(report[1], fill(written, [path]))
        # The name keeps its own direction: isolated, whatever the translation's words.
        self.assertIn(FSI + path + PDI, report[1])
        self.assertIn(FSI + "enc/line\\nfeed.txt.pelvar" + PDI, report[2])
        reasons = got["decrypt wrong password"]["stderr"].decode().splitlines()
        self.assertEqual(reasons[1], "brimsolet-cli: " + fill(
            ar[(None, "%s: %s")]["strs"][0],
            ["enc/" + runs.ARABIC + ".pelvar",
             ar[(None, "a wrong password or damaged data")]["strs"][0]]))
        skipped = got["encrypt recursive"]["stdout"].decode().splitlines()[2]
        subject = ar[("what stands under a name, as a subject", "a named pipe (FIFO)")]["strs"][0]
        self.assertEqual(skipped, fill(ar[(None, "SKIPPED, %s: %s")]["strs"][0], [
            fill(ar[(None, "%s is not read")]["strs"][0], [subject]), "folder/pipe"]))
        # Seven words: the form for 3 to 10 (the fourth of Arabic's six).
        with open(os.path.join(PO_DIR, "ar.po"), encoding="utf-8") as po:
            header = po.read().split("\n\n")[0].replace('"\n"', "")
        self.assertIn("nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && "
                      "n%100<=10 ? 3 : n%100>=11 ? 4 : 5;", header)
        strength = ar[(None, "%s bits: %s word, each one of %s")]["strs"][3]
        self.assertEqual(got["suggest"]["stderr"].decode(),
                         fill(strength, ["90.5", "7", "7776"]) + "\n")

    def test_the_catalogues_come_from_beside_the_program(self):
        # The same program without the bundle's catalogues beside it speaks English: what the
        # tests above see comes from the bundle, not from elsewhere on the system.
        need_locale(self, "de_DE.UTF-8")
        with tempfile.TemporaryDirectory() as folder:
            alone = os.path.join(folder, "bin", "brimsolet-cli")
            os.mkdir(os.path.dirname(alone))
            shutil.copy(CLI, alone)
            result = subprocess.run([alone, "frobnicate"], capture_output=True, timeout=60,
                                    env=environment({"LANG": "de_DE.UTF-8"}))
        self.assertEqual(result.stderr.decode().splitlines()[0],
                         "brimsolet-cli: unknown command 'frobnicate'")


class Catalogues(unittest.TestCase):
    """The German and Arabic catalogues hold every text of the tool, none fuzzy, and compile."""

    def test_complete_for_the_tool(self):
        template = read_po(os.path.join(PO_DIR, "brimsolet.pot"))
        wanted = {(e["ctxt"], e["id"]) for e in template
                  if any(ref.startswith(SOURCES) for ref in e["refs"])}
        self.assertGreater(len(wanted), 100)
        for lang in ("de", "ar"):
            entries = catalogue(lang)
            for key in sorted(wanted, key=str):
                with self.subTest(lang=lang, text=key):
                    self.assertIn(key, entries)
                    entry = entries[key]
                    self.assertFalse(entry["fuzzy"])
                    self.assertTrue(entry["strs"] and all(entry["strs"]))

    def test_compile_clean(self):
        for lang in ("de", "ar"):
            result = subprocess.run(["msgfmt", "--check", "--statistics", "-o", os.devnull,
                                     os.path.join(PO_DIR, lang + ".po")],
                                    capture_output=True, text=True, timeout=60)
            self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
