"""The GNOME Files extension as it is installed, <prefix>/share/nautilus-python/extensions, with the
catalogues installed beside it in <prefix>/share/locale: its items' labels and tips in the
language of the environment, English where there is no catalogue for it. Skipped where
python3-nautilus is not installed.

Environment: SOURCE_DIR and BUILD_DIR (the catalogues compiled into the bundle)."""

import importlib.util
import os
import shutil
import sys
import tempfile
import unittest
from unittest import mock

import gi

try:
    gi.require_version("Nautilus", "4.0")
    from gi.repository import Gio, GObject, Nautilus
except (ValueError, ImportError) as missing:
    raise unittest.SkipTest("python3-nautilus is not installed: %s" % missing)

SOURCE_DIR = os.environ["SOURCE_DIR"]
BUILD_DIR = os.environ["BUILD_DIR"]


class Item(GObject.GObject, Nautilus.FileInfo):
    """A selected file as Nautilus hands it over, through the FileInfo interface."""

    def __init__(self, path):
        super().__init__()
        self.path = path

    def do_get_name(self):
        return os.path.basename(self.path)

    def do_is_directory(self):
        return False

    def do_get_location(self):
        return Gio.File.new_for_path(self.path)


class InstalledLabels(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The installed layout in a prefix of its own, with a space and non-ASCII in its path.
        cls.prefix = tempfile.mkdtemp(prefix="brimsolet-nautilus préfixe ")
        extensions = os.path.join(cls.prefix, "share", "nautilus-python", "extensions")
        os.makedirs(extensions)
        shutil.copy(os.path.join(SOURCE_DIR, "data", "nautilus", "brimsolet.py"), extensions)
        for language in ("de", "ar"):
            folder = os.path.join(cls.prefix, "share", "locale", language, "LC_MESSAGES")
            os.makedirs(folder)
            shutil.copy(os.path.join(BUILD_DIR, "bundle", "share", "locale", language,
                                     "LC_MESSAGES", "brimsolet.mo"), folder)
        spec = importlib.util.spec_from_file_location(
            "brimsolet_installed", os.path.join(extensions, "brimsolet.py"))
        cls.extension = importlib.util.module_from_spec(spec)
        sys.modules["brimsolet_installed"] = cls.extension
        spec.loader.exec_module(cls.extension)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix)

    def offered(self, environment):
        """(label, tip) of each item offered for a selection of .pelvar files."""
        selection = [Item("/home/u/Bericht.pdf.pelvar"), Item("/home/u/تقرير.txt.pelvar")]
        clean = {k: v for k, v in os.environ.items()
                 if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")}
        with mock.patch.dict(os.environ, dict(clean, **environment), clear=True):
            items = self.extension.BrimsoletMenu().get_file_items(selection)
        return [(i.get_property("label"), i.get_property("tip")) for i in items]

    def test_labels_in_each_language(self):
        rows = [
            ("German by LANG", {"LANG": "de_DE.UTF-8"},
             [("Mit brimsolet verschlüsseln",
               "Die Auswahl mit einem Passwort in neue .pelvar-Dateien verschlüsseln"),
              ("Mit brimsolet entschlüsseln", "Die ausgewählten .pelvar-Dateien entschlüsseln")]),
            ("Arabic by LANGUAGE, over LANG", {"LANGUAGE": "ar", "LANG": "de_DE.UTF-8"},
             [("التشفير باستخدام brimsolet",
               "تشفير العناصر المحددة بكلمة مرور إلى ملفات \u2068.pelvar\u2069 جديدة"),
              ("فك التشفير باستخدام brimsolet", "فك تشفير ملفات \u2068.pelvar\u2069 المحددة")]),
            ("a language without a catalogue", {"LANG": "fr_FR.UTF-8"}, None),
            ("C", {"LC_ALL": "C"}, None),
        ]
        english = [("Encrypt with brimsolet",
                    "Encrypt the selection with a password into new .pelvar files"),
                   ("Decrypt with brimsolet", "Decrypt the selected .pelvar files")]
        for what, environment, expected in rows:
            with self.subTest(what):
                self.assertEqual(self.offered(environment), expected or english)


if __name__ == "__main__":
    unittest.main()
