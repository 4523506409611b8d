"""What the desktop reads of brimsolet, checked before anything is installed: the launcher and
the AppStream file pass their validators (pedantic), they and the file type's name and the right-
click actions carry every language of po/LINGUAS, the .pelvar type is recognised by name, the icons are
drawn at the sizes their folders promise, the manual pages render without a warning and document
every option that brimsolet-cli --help names, the versions agree, the bash completion offers
what the tool accepts, and the file managers' right-click actions are well formed and start the
program in their mode with the selected files.

Environment: SOURCE_DIR, BUILD_DIR (configured manual pages, and the desktop's files merged with
the translations: the files that are installed), APP_ID, VERSION, BRIMSOLET (the bundle's program)
and BRIMSOLET_CLI."""

import configparser
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

SOURCE_DIR = os.environ["SOURCE_DIR"]
BUILD_DIR = os.environ["BUILD_DIR"]
APP_ID = os.environ["APP_ID"]
VERSION = os.environ["VERSION"]
RUNNER = os.environ["BRIMSOLET"]
CLI = os.environ["BRIMSOLET_CLI"]
DATA = os.path.join(SOURCE_DIR, "data")
# The installed desktop files: the templates in DATA (*.in) with the translations merged in.
BUILT = os.path.join(BUILD_DIR, "data")
LAUNCHER = os.path.join(BUILT, APP_ID + ".desktop")
METAINFO = os.path.join(BUILT, APP_ID + ".metainfo.xml")
MIME = os.path.join(BUILT, "mime", APP_ID + ".xml")
SVG = "{http://www.w3.org/2000/svg}"
LANG = "{http://www.w3.org/XML/1998/namespace}lang"
with open(os.path.join(SOURCE_DIR, "po", "LINGUAS"), encoding="utf-8") as _f:
    LANGUAGES = [line.strip() for line in _f if line.strip() and not line.startswith("#")]
# The agreed words, as patterns, wherever a text names the act (a wrong word here costs data).
ENCRYPT_WORD = {"de": "verschlüssel", "ar": "تشفير"}
DECRYPT_WORD = {"de": "entschlüssel", "ar": "فك (ال)?تشفير"}
PASSWORD_WORD = {"de": "Passw(ort|örter)", "ar": "كلم(ة|ات) (ال)?مرور"}


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=60, **kwargs)


def appstream_issues(path):
    """(validator version, [(tag, hint)]) of `appstreamcli validate --pedantic` on the file."""
    done = run(["appstreamcli", "validate", "--pedantic", "--no-net", "--format=yaml", path])
    version = re.search(r"^Validator: (\d+)\.(\d+)", done.stdout, re.MULTILINE)
    issues = re.findall(r"^- tag: (\S+)\n(?:  (?!hint:).*\n)*?  hint: (.*)$", done.stdout,
                        re.MULTILINE)
    return done, (int(version.group(1)), int(version.group(2))), issues


class Validators(unittest.TestCase):
    def test_launcher_is_clean(self):
        done = run(["desktop-file-validate", LAUNCHER])
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))

    def test_appstream_file_is_valid_even_pedantically(self):
        done, version, issues = appstream_issues(METAINFO)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        # The one hint left on purpose: the id's capital letter, which the desktop entry's name,
        # the window's application id and the icons all share (changing it would orphan them).
        allowed = {("cid-contains-uppercase-letter", APP_ID)}
        if version < (1, 0):
            # <developer> (which replaces <developer_name>) came with AppStream 1.0.
            allowed.add(("unknown-tag", "developer"))
        self.assertEqual(set(issues) - allowed, set(), done.stdout)
        self.assertEqual(done.stdout.count("- tag: "), len(issues), done.stdout)

    def test_appstream_checker_reports_what_the_test_allows_by_tag(self):
        # The issues are read from the validator's report: a fault it finds must show up there.
        work = tempfile.mkdtemp(prefix="brimsolet-appstream-")
        self.addCleanup(shutil.rmtree, work)
        path = os.path.join(work, APP_ID + ".metainfo.xml")
        with open(METAINFO, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace("<summary>Encrypt and decrypt with a password</summary>",
                                 "<summary>Encrypt and decrypt with a password.</summary>"))
        issues = appstream_issues(path)[2]
        self.assertIn(("summary-has-dot-suffix", "Encrypt and decrypt with a password."), issues)

    def test_launcher_names_the_program_its_icon_and_the_type(self):
        entry = key_file(LAUNCHER)["Desktop Entry"]
        self.assertEqual(entry["Exec"], "brimsolet %F")
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertEqual(entry["MimeType"], "application/x-pelvar;")
        # The runner's program name gives the X11 window class that StartupWMClass names.
        self.assertEqual(entry["StartupWMClass"], "brimsolet")

    def test_appstream_file_describes_this_version_and_launcher(self):
        for path in (os.path.join(DATA, APP_ID + ".metainfo.xml.in"), METAINFO):
            with self.subTest(path):
                root = ET.parse(path).getroot()
                self.assertEqual(root.findtext("id"), APP_ID)
                self.assertEqual(root.findtext("launchable"), APP_ID + ".desktop")
                self.assertEqual(root.find("releases/release").get("version"), VERSION)
                self.assertIn("application/x-pelvar", [m.text for m in root.iter("mediatype")])

    def test_appstream_screenshots_are_in_the_source_tree_at_their_size(self):
        root = ET.parse(METAINFO).getroot()
        shots = root.findall("screenshots/screenshot")
        self.assertEqual([s.get("type") for s in shots], ["default"] + [None] * (len(shots) - 1))
        self.assertIn("gnome:dark", [s.get("environment") for s in shots])
        for shot in shots:
            image = shot.find("image")
            name = image.text.rsplit("/", 1)[1]
            with self.subTest(name):
                self.assertTrue(image.text.endswith("/data/screenshots/" + name))
                with open(os.path.join(DATA, "screenshots", name), "rb") as f:
                    header = f.read(24)
                self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
                size = (int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big"))
                self.assertEqual(size, (int(image.get("width")), int(image.get("height"))))
                self.assertLess(os.path.getsize(os.path.join(DATA, "screenshots", name)), 300_000)
                self.assertTrue(shot.find("caption").text)


def translated(element_list, language):
    """The elements of a list of siblings that are in the given language (None: untranslated)."""
    return [e for e in element_list if e.get(LANG) == language]


class Translations(unittest.TestCase):
    """The installed desktop files speak every language of po/LINGUAS."""

    def test_there_are_languages_to_check(self):
        self.assertEqual(sorted(LANGUAGES), ["ar", "de"])

    def test_launcher_has_every_text_in_every_language(self):
        entry = key_file(LAUNCHER)["Desktop Entry"]
        for language in LANGUAGES:
            for key in ("Name", "GenericName", "Comment", "Keywords"):
                with self.subTest(language=language, key=key):
                    self.assertTrue(entry.get(f"{key}[{language}]"))
            with self.subTest(language=language):
                comment = entry[f"Comment[{language}]"]
                self.assertNotEqual(comment, entry["Comment"])
                for words in (ENCRYPT_WORD, DECRYPT_WORD, PASSWORD_WORD):
                    self.assertRegex(comment, words[language])
                keywords = entry[f"Keywords[{language}]"]
                self.assertTrue(keywords.endswith(";"), keywords)
                # The untranslatable search words stay, the English ones too.
                self.assertTrue({"AES", "pelvar", "encrypt", "decrypt", "password"} <=
                                set(values(keywords)), keywords)
                self.assertRegex(keywords, ENCRYPT_WORD[language])

    def test_appstream_texts_are_in_every_language(self):
        root = ET.parse(METAINFO).getroot()
        description = root.find("description")
        paragraphs = [e for e in description.iter() if e.tag in ("p", "li")]
        english = translated(paragraphs, None)
        self.assertEqual(len(english), 5)
        # A software centre shows the summary on one line: 35 characters at most.
        self.assertLessEqual(len(translated(root.findall("summary"), None)[0].text), 35)
        for language in LANGUAGES:
            with self.subTest(language):
                for tag in ("name", "summary"):
                    self.assertEqual(len(translated(root.findall(tag), language)), 1, tag)
                summary = translated(root.findall("summary"), language)[0].text
                self.assertLessEqual(len(summary), 35, summary)
                self.assertRegex(summary, DECRYPT_WORD[language])
                # Each paragraph and list item, right after its English original.
                self.assertEqual(len(translated(paragraphs, language)), len(english))
                for shot in root.findall("screenshots/screenshot"):
                    self.assertEqual(len(translated(shot.findall("caption"), language)), 1)
                for release in root.findall("releases/release/description"):
                    self.assertEqual(len(translated(release.findall("p"), language)), 1)
                text = " ".join(e.text for e in translated(paragraphs, language))
                for words in (ENCRYPT_WORD, DECRYPT_WORD, PASSWORD_WORD):
                    self.assertRegex(text, words[language])
        # Names of things that are not words stay as they are.
        self.assertEqual([e.text for e in root.findall("keywords/keyword") if e.text == "AES"],
                         ["AES"])
        self.assertEqual(root.findtext("developer/name"), "The brimsolet project")
        self.assertEqual(len(root.findall("developer/name")), 1)

    def test_file_type_is_named_in_every_language(self):
        ns = {"mi": "http://www.freedesktop.org/standards/shared-mime-info"}
        kind = ET.parse(MIME).getroot().find("mi:mime-type", ns)
        comments = kind.findall("mi:comment", ns)
        self.assertEqual([c.text for c in translated(comments, None)], ["brimsolet encrypted file"])
        for language in LANGUAGES:
            with self.subTest(language):
                names = [c.text for c in translated(comments, language)]
                self.assertEqual(len(names), 1)
                self.assertIn("brimsolet", names[0])
                self.assertNotEqual(names[0], "brimsolet encrypted file")

    def test_nothing_untranslated_or_fuzzy_in_the_catalogues(self):
        for language in LANGUAGES:
            with self.subTest(language):
                done = run(["msgfmt", "--check", "--statistics", "--output-file=/dev/null",
                            os.path.join(SOURCE_DIR, "po", language + ".po")],
                           env=dict(os.environ, LC_ALL="C"))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertNotIn("fuzzy", done.stderr)
                self.assertNotIn("untranslated", done.stderr)


class FileType(unittest.TestCase):
    def test_pelvar_files_are_recognised_by_name_in_any_letter_case(self):
        home = tempfile.mkdtemp(prefix="brimsolet-mime-")
        self.addCleanup(shutil.rmtree, home)
        packages = os.path.join(home, "mime", "packages")
        os.makedirs(packages)
        shutil.copy(MIME, packages)
        done = run(["update-mime-database", os.path.join(home, "mime")])
        self.assertEqual(done.returncode, 0, done.stderr)
        env = dict(os.environ, XDG_DATA_HOME=home, XDG_DATA_DIRS="/usr/share")
        rows = [("x.pelvar", "application/x-pelvar"),
                ("Отчёт.pdf.PELVAR", "application/x-pelvar"),
                ("写真 😀.jpg.PelVar", "application/x-pelvar"),
                ("résumé.pelvar.txt", "text/plain"),
                ("pelvar", "text/plain")]
        for name, expected in rows:
            with self.subTest(name):
                path = os.path.join(home, name)
                with open(path, "w", encoding="ascii") as f:
                    f.write("c29tZSBCYXNlNjQgdGV4dA==\n")
                done = run(["mimetype", "--brief", path], env=env)
                self.assertEqual(done.stdout.strip(), expected, done.stderr)


class Icons(unittest.TestCase):
    def test_each_icon_is_drawn_at_its_folders_size(self):
        rows = [(APP_ID + ".svg", 128), (APP_ID + "-symbolic.svg", 16),
                ("application-x-pelvar.svg", 128)]
        for name, size in rows:
            with self.subTest(name):
                root = ET.parse(os.path.join(DATA, "icons", name)).getroot()
                self.assertEqual(root.tag, SVG + "svg")
                self.assertEqual(root.get("viewBox"), "0 0 %d %d" % (size, size))
                # Nothing drawn from outside the file.
                for element in root.iter():
                    self.assertNotIn("{http://www.w3.org/1999/xlink}href", element.attrib)

    def test_symbolic_icon_is_one_recolourable_fill(self):
        root = ET.parse(os.path.join(DATA, "icons", APP_ID + "-symbolic.svg")).getroot()
        fills = {e.get("fill") for e in root.iter() if e.get("fill")}
        self.assertEqual(fills, {"#2e3436"})
        self.assertFalse([e for e in root.iter() if e.get("stroke")])


class ManualPages(unittest.TestCase):
    def render(self, page):
        path = os.path.join(BUILD_DIR, "data", "man", page + ".1")
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        done = run(["man", "--warnings", "-E", "UTF-8", "-l", path], env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "", "groff warns about " + page)
        return done.stdout

    def test_pages_render_cleanly_with_this_version(self):
        for page in ("brimsolet", "brimsolet-cli"):
            with self.subTest(page):
                text = self.render(page)
                self.assertIn("brimsolet " + VERSION, text)
                # The NAME line as whatis and apropos read it.
                path = os.path.join(BUILD_DIR, "data", "man", page + ".1")
                done = run(["lexgrog", path])
                self.assertRegex(done.stdout, r': "%s - \w' % re.escape(page), done.stderr)

    def test_cli_page_documents_every_command_and_option_of_the_help(self):
        page = self.render("brimsolet-cli").replace("‐", "-")
        help_text = run([CLI, "--help"]).stdout
        words = set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*|[a-z]+-(?:text|files))\b", help_text))
        self.assertTrue({"--password-file", "--version", "encrypt-files", "-h"} <= words)
        missing = sorted(w for w in words if not re.search(r"(?<![\w-])" + re.escape(w) + r"\b",
                                                           page))
        self.assertEqual(missing, [])


class Versions(unittest.TestCase):
    def test_both_programs_answer_version_without_a_display(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for program, name in ((RUNNER, "brimsolet"), (CLI, "brimsolet-cli")):
            with self.subTest(name):
                done = run([program, "--version"], env=env)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (0, name + " " + VERSION + "\n", ""))

    def test_about_text_names_the_same_version(self):
        # The one place the version is written: project() in CMakeLists.txt.
        with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as f:
            found = re.search(r"^project\(brimsolet VERSION ([^ )]+)", f.read(), re.MULTILINE)
        self.assertIsNotNone(found)
        self.assertEqual(found.group(1), VERSION)
        # The About text as the bundle's application library holds it.
        library = os.path.join(os.path.dirname(RUNNER), "lib", "libbrimsolet_app.so")
        with open(library, "rb") as f:
            self.assertIn((VERSION + " (DE ZI-01)").encode("ascii"), f.read())

    def test_the_version_is_written_once(self):
        # Besides project(), only the release histories name it, each in an entry of its own.
        histories = {os.path.join("packaging", "changelog"),
                     os.path.join("data", APP_ID + ".metainfo.xml.in")}
        copies = []
        for directory, folders, names in os.walk(SOURCE_DIR):
            # Not hidden folders (.git) nor build trees.
            folders[:] = [d for d in folders if not d.startswith(".") and
                          not os.path.exists(os.path.join(directory, d, "CMakeCache.txt"))]
            for name in names:
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, SOURCE_DIR)
                if relative in histories or relative == "CMakeLists.txt":
                    continue
                with open(path, "rb") as f:
                    if re.search(rb"(?<![\d.])" + re.escape(VERSION.encode()) + rb"(?![\d.])",
                                 f.read()):
                        copies.append(relative)
        self.assertEqual(copies, [])


class Completion(unittest.TestCase):
    """Runs the completion function as bash would on a TAB after the given words."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="brimsolet-completion-")
        for name in ("résumé.txt", "Отчёт.pdf.PELVAR", "写真 1.jpg.pelvar", "notes.pelvar.txt"):
            open(os.path.join(cls.work, name), "w").close()
        os.mkdir(os.path.join(cls.work, "out dir"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def complete(self, line):
        words = line.split(" ")
        script = (
            'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); '
            '_brimsolet_cli; printf "%s\\n" "${COMPREPLY[@]}"')
        done = run(["bash", "-c", script, "bash",
                    os.path.join(DATA, "completion", "brimsolet-cli.bash")] + words,
                   cwd=self.work)
        self.assertEqual(done.stderr, "")
        return sorted(filter(None, done.stdout.split("\n")))

    def test_offers(self):
        rows = [
            ("brimsolet-cli ", ["--help", "--version", "decrypt-files", "decrypt-text",
                                "encrypt-files", "encrypt-text", "suggest-password",
                                "verify-files"]),
            ("brimsolet-cli de", ["decrypt-files", "decrypt-text"]),
            ("brimsolet-cli encrypt-text --", ["--help", "--password-fd", "--password-file"]),
            ("brimsolet-cli encrypt-files --w", ["--write-dir"]),
            ("brimsolet-cli encrypt-files --write-dir ", ["out dir"]),
            ("brimsolet-cli encrypt-files --write-dir = o", ["out dir"]),
            ("brimsolet-cli decrypt-text --password-file r", ["résumé.txt"]),
            ("brimsolet-cli decrypt-text --password-fd ", []),
            ("brimsolet-cli encrypt-text ", []),
            ("brimsolet-cli encrypt-files --write-dir o r", ["résumé.txt"]),
            ("brimsolet-cli decrypt-files --write-dir o ",
             ["out dir", "Отчёт.pdf.PELVAR", "写真 1.jpg.pelvar"]),
            ("brimsolet-cli decrypt-files --write-dir o -- --", []),
            # The check writes nothing: no write directory, encrypted files only.
            ("brimsolet-cli verify-files --", ["--", "--help", "--no-progress", "--password-fd",
                                               "--password-file", "--progress", "--recursive"]),
            ("brimsolet-cli verify-files --w", []),
            ("brimsolet-cli verify-files ", ["out dir", "Отчёт.pdf.PELVAR", "写真 1.jpg.pelvar"]),
            # A passphrase: its word count only, no password and no file.
            ("brimsolet-cli su", ["suggest-password"]),
            ("brimsolet-cli suggest-password --", ["--help", "--words"]),
            ("brimsolet-cli suggest-password --words ", ["10", "5", "6", "7", "8", "9"]),
            ("brimsolet-cli suggest-password --words = 1", ["10"]),
            ("brimsolet-cli suggest-password ", []),
        ]
        for line, expected in rows:
            with self.subTest(line):
                self.assertEqual(self.complete(line), sorted(expected))


# The right-click actions: for each mode, its menu label and the files each format offers it for.
# Their templates in DATA, the files that are installed in BUILT.
ACTIONS = os.path.join(BUILT, "actions")
MODES = {"encrypt": "Encrypt with brimsolet", "decrypt": "Decrypt with brimsolet"}


def key_file(path):
    """The groups and keys of a desktop-style key file, read strictly (a group or key given twice,
    or a line that is neither, is an error)."""
    parser = configparser.ConfigParser(interpolation=None, strict=True, delimiters=("=",),
                                       comment_prefixes=("#",), empty_lines_in_values=False)
    parser.optionxform = str  # keys are case-sensitive
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return {group: dict(parser[group]) for group in parser.sections()}


def values(text):
    return [v for v in text.split(";") if v]


class FileManagerActions(unittest.TestCase):
    def test_every_action_file_is_installed_for_both_modes(self):
        names = sorted(f"brimsolet-{mode}.{kind}" for mode in MODES
                       for kind in ("dolphin.desktop", "nemo_action", "fma.desktop"))
        self.assertEqual(sorted(os.listdir(ACTIONS)), names)
        self.assertEqual(sorted(os.listdir(os.path.join(DATA, "actions"))),
                         [name + ".in" for name in names])

    def test_each_names_its_action_in_every_language(self):
        words = {"encrypt": ENCRYPT_WORD, "decrypt": DECRYPT_WORD}
        for mode, label in MODES.items():
            groups = {
                "dolphin.desktop": ["Desktop Entry", f"Desktop Action {mode}"],
                "nemo_action": ["Nemo Action"],
                "fma.desktop": ["Desktop Entry", "X-Action-Profile files"],
            }
            for kind, names in groups.items():
                groups_found = key_file(os.path.join(ACTIONS, f"brimsolet-{mode}.{kind}"))
                for group in names:
                    keys = [k for k in ("Name", "Comment") if k in groups_found[group]]
                    for key, language in ((k, lang) for k in keys for lang in LANGUAGES):
                        with self.subTest(mode=mode, kind=kind, group=group, key=key,
                                          language=language):
                            text = groups_found[group][f"{key}[{language}]"]
                            self.assertRegex(text, words[mode][language])
                            if key == "Name":
                                self.assertEqual(groups_found[group][key], label)
                                self.assertIn("brimsolet", text)

    def test_each_starts_the_program_in_its_mode_with_the_selected_files(self):
        for mode, label in MODES.items():
            with self.subTest(mode):
                exec_line = f"brimsolet --{mode} -- %F"
                dolphin = key_file(os.path.join(ACTIONS, f"brimsolet-{mode}.dolphin.desktop"))
                entry = dolphin["Desktop Entry"]
                self.assertEqual(entry["Type"], "Service")
                self.assertEqual(entry["X-KDE-ServiceTypes"], "KonqPopupMenu/Plugin")
                self.assertEqual(values(entry["Actions"]), [mode])
                self.assertEqual(dolphin[f"Desktop Action {mode}"]["Name"], label)
                self.assertEqual(dolphin[f"Desktop Action {mode}"]["Exec"], exec_line)
                # Encryption takes folders too (all/all; all/allfiles is files alone).
                self.assertEqual(values(entry["MimeType"]),
                                 ["all/all"] if mode == "encrypt" else ["application/x-pelvar"])

                nemo = key_file(os.path.join(ACTIONS, f"brimsolet-{mode}.nemo_action"))["Nemo Action"]
                self.assertEqual((nemo["Name"], nemo["Exec"], nemo["Selection"]),
                                 (label, exec_line, "NotNone"))
                self.assertEqual(values(nemo["Extensions"]),
                                 ["any"] if mode == "encrypt" else ["pelvar"])
                self.assertEqual(values(nemo["Dependencies"]), ["brimsolet"])

                fma = key_file(os.path.join(ACTIONS, f"brimsolet-{mode}.fma.desktop"))
                entry = fma["Desktop Entry"]
                self.assertEqual((entry["Type"], entry["Name"]), ("Action", label))
                profiles = values(entry["Profiles"])
                self.assertEqual(profiles, ["files"])
                profile = fma["X-Action-Profile files"]
                self.assertEqual((profile["Exec"], profile["SelectionCount"]), (exec_line, ">0"))
                self.assertEqual(values(profile["MimeTypes"]),
                                 ["all/all"] if mode == "encrypt" else ["all/allfiles"])
                self.assertEqual(values(profile.get("Basenames", "")),
                                 [] if mode == "encrypt" else ["*.pelvar"])

    def test_dolphin_menus_pass_the_desktop_entry_validator_but_for_their_own_keys(self):
        # desktop-file-validate knows the application type only: it rejects the keys that the
        # KDE service type itself defines (MimeType, Actions) and KDE's all/all. Anything
        # else it finds is a fault.
        own = re.compile(r'key "(MimeType|Actions)" is present in group "Desktop Entry", but the '
                         r'type is "Service"|contains value "all/all" which is an invalid MIME')
        for mode in MODES:
            with self.subTest(mode):
                done = run(["desktop-file-validate",
                            os.path.join(ACTIONS, f"brimsolet-{mode}.dolphin.desktop")])
                other = [line for line in (done.stdout + done.stderr).splitlines()
                         if not own.search(line)]
                self.assertEqual(other, [])


if __name__ == "__main__":
    unittest.main()
