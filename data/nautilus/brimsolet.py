"""GNOME Files (Nautilus 43 and later, python3-nautilus): "Encrypt with brimsolet" on files and
folders, and "Decrypt with brimsolet" on .pelvar files, each starting brimsolet on its file screen
in that mode with the selected items. brimsolet is started from an argument list, never through a
shell, the items' paths as they are after "--". The items' labels are translated with brimsolet's
own catalogues, installed beside the extension: <prefix>/share/locale."""

import gettext
import os

import gi

gi.require_version("Nautilus", "4.0")
from gi.repository import GLib, GObject, Nautilus  # noqa: E402

PROGRAM = "brimsolet"
EXTENSION = ".pelvar"
DOMAIN = "brimsolet"
# <prefix>/share/nautilus-python/extensions/brimsolet.py -> <prefix>/share/locale
LOCALE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                          "locale")
gettext.bindtextdomain(DOMAIN, LOCALE_DIR)


def _(text):
    """The text in the language of Nautilus's locale, from brimsolet's catalogue (the English
    text itself where there is no translation)."""
    return gettext.dgettext(DOMAIN, text)


def local_paths(files):
    """The selected items' paths as file-system bytes, or None when any is not a local file (a
    network share without a local path, the trash)."""
    paths = []
    for info in files:
        location = info.get_location()
        path = location.get_path() if location is not None else None
        if not path:
            return None
        paths.append(os.fsencode(path))
    return paths


def is_pelvar(info, path):
    """Whether the item is a file whose name ends in .pelvar in any letter case (read from its
    path's bytes: a name that is not UTF-8 counts as well)."""
    return not info.is_directory() and path.lower().endswith(EXTENSION.encode())


def command(mode, paths):
    """The argument list that starts brimsolet in `mode` ("encrypt" or "decrypt") with `paths`."""
    return [PROGRAM.encode(), b"--" + mode.encode(), b"--"] + list(paths)


def start(mode, paths):
    GLib.spawn_async(command(mode, paths), flags=GLib.SpawnFlags.SEARCH_PATH)


class BrimsoletMenu(GObject.GObject, Nautilus.MenuProvider):
    """The right-click items: Encrypt on any local selection of files and folders, Decrypt on a
    selection of .pelvar files only."""

    def get_file_items(self, files):
        paths = local_paths(files)
        if not paths:
            return []
        items = []
        encrypt = Nautilus.MenuItem(name="Brimsolet::Encrypt", label=_("Encrypt with brimsolet"),
                                    tip=_("Encrypt the selection with a password into new .pelvar "
                                          "files"))
        encrypt.connect("activate", lambda _item: start("encrypt", paths))
        items.append(encrypt)
        if all(is_pelvar(info, path) for info, path in zip(files, paths)):
            decrypt = Nautilus.MenuItem(name="Brimsolet::Decrypt",
                                        label=_("Decrypt with brimsolet"),
                                        tip=_("Decrypt the selected .pelvar files"))
            decrypt.connect("activate", lambda _item: start("decrypt", paths))
            items.append(decrypt)
        return items

    def get_background_items(self, *_args):
        return []
