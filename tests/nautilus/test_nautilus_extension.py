"""The GNOME Files extension, loaded through Nautilus's own bindings (python3-nautilus): the items
it offers for each kind of selection, and the argument list each one starts brimsolet with."""

import importlib.util
import os
import sys
import unittest
from unittest import mock

import gi

try:
    gi.require_version("Nautilus", "4.0")
    from gi.repository import Gio, GObject, Nautilus
except (ValueError, ImportError) as missing:
    raise unittest.SkipTest("python3-nautilus is not installed: %s" % missing)

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "nautilus",
                      "brimsolet.py")
spec = importlib.util.spec_from_file_location("brimsolet_nautilus", SOURCE)
extension = importlib.util.module_from_spec(spec)
sys.modules["brimsolet_nautilus"] = extension
spec.loader.exec_module(extension)


class Item(GObject.GObject, Nautilus.FileInfo):
    """A selected item as Nautilus hands it over, through the FileInfo interface."""

    def __init__(self, path, folder=False, uri=None):
        super().__init__()
        self.path, self.folder = path, folder
        self.location = Gio.File.new_for_uri(uri) if uri else Gio.File.new_for_path(path)

    def do_get_name(self):
        # The display name, UTF-8 as Nautilus gives it.
        return os.fsencode(os.path.basename(self.path)).decode("utf-8", "replace")

    def do_is_directory(self):
        return self.folder

    def do_get_location(self):
        return self.location


def labels(items):
    return [item.get_property("label") for item in items]


class Offers(unittest.TestCase):
    def setUp(self):
        self.menu = extension.BrimsoletMenu()
        self.assertIsInstance(self.menu, Nautilus.MenuProvider)

    def test_items_for_each_kind_of_selection(self):
        photo = Item("/home/u/photo.jpg")
        folder = Item("/home/u/фото", folder=True)
        pelvar = Item("/home/u/report.pdf.pelvar")
        upper = Item("/home/u/NOTE.PELVAR")
        folder_named_pelvar = Item("/home/u/old.pelvar", folder=True)
        both = ["Encrypt with brimsolet", "Decrypt with brimsolet"]
        rows = [
            ("a file", [photo], ["Encrypt with brimsolet"]),
            ("a folder", [folder], ["Encrypt with brimsolet"]),
            ("files and folders", [photo, folder], ["Encrypt with brimsolet"]),
            (".pelvar files in any letter case", [pelvar, upper], both),
            ("a .pelvar file and another", [pelvar, photo], ["Encrypt with brimsolet"]),
            ("a .pelvar file and a folder", [pelvar, folder], ["Encrypt with brimsolet"]),
            ("a folder whose name ends in .pelvar", [folder_named_pelvar],
             ["Encrypt with brimsolet"]),
            ("nothing", [], []),
            ("an item with no local path", [Item("x", uri="trash:///x")], []),
        ]
        for what, selection, expected in rows:
            with self.subTest(what):
                self.assertEqual(labels(self.menu.get_file_items(selection)), expected)

    def test_each_item_starts_brimsolet_in_its_mode_without_a_shell(self):
        odd = b"/home/u/\xff odd; rm -rf ~ $(x).pelvar"
        selection = [Item(os.fsdecode(odd)), Item("/home/u/-leading-dash.pelvar")]
        with mock.patch.object(extension.GLib, "spawn_async") as spawn:
            for item in self.menu.get_file_items(selection):
                item.activate()
        argv = [call.args[0] for call in spawn.call_args_list]
        self.assertEqual(argv, [
            [b"brimsolet", b"--encrypt", b"--", odd, b"/home/u/-leading-dash.pelvar"],
            [b"brimsolet", b"--decrypt", b"--", odd, b"/home/u/-leading-dash.pelvar"],
        ])
        for call in spawn.call_args_list:
            self.assertEqual(call.kwargs["flags"], extension.GLib.SpawnFlags.SEARCH_PATH)


if __name__ == "__main__":
    unittest.main()
