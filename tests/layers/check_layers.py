"""The program's layers include only what lies below them: the process guard (guard) nothing of
the program, the cipher core (core/pelvar) nothing but itself and the guard, its face (app/pel_var)
nothing but the core, the screen logic (app/*) no toolkit, the GTK views (app/gtk) not the core, the
shell (runner, engine, plug-ins) nothing of the application library, brimsolet-cli no toolkit.
The build holds the core to its rule by its include path; what the core's users may take from it
only this check sees. Prints every include that breaks a rule, and fails when there is one."""

import os
import re
import sys
import unittest

ROOT = os.environ.get("SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
TOOLKIT = re.compile(r"^(gtk|gdk|glib|gio|gobject|gtkmm|gdkmm|glibmm|giomm|sigc\+\+|pango|cairo|atk)"
                     r"[^/]*(/|\.h$)")
# What the screen logic may take from the core: the facade, the plain values it hands over and the
# translations.
CORE_FOR_SCREENS = {"pel_var.h", "pelvar/constants.h", "pelvar/i18n.h", "pelvar/secure.h",
                    "pelvar/text.h"}
SOURCE_SUFFIXES = (".h", ".cpp", ".cc", ".c")
# The process guard's face, below everything: what the core, the runner and brimsolet-cli take.
GUARD = {"process_guard.h"}


def sources(folder):
    base = os.path.join(ROOT, folder)
    for directory, _, names in os.walk(base):
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(directory, name), ROOT)


def includes(path):
    """(system, name) for each include; the core's headers (<pelvar/...>) count as the program's."""
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return [(kind == "<" and not name.startswith("pelvar/"), name)
                for kind, name in INCLUDE.findall(f.read())]


def app_headers():
    return {n for n in os.listdir(os.path.join(ROOT, "app")) if n.endswith(".h")}


def breaches():
    found = []
    screens = app_headers()

    def check(path, allowed):
        for system, name in includes(path):
            reason = allowed(system, name)
            if reason:
                found.append("%s includes %s: %s" % (path, name, reason))

    def guard(system, name):
        if system:
            return "the toolkit" if TOOLKIT.match(name) else None
        return None if name in GUARD else "the guard includes nothing of the program"

    def core(system, name):
        if system:
            return "the toolkit" if TOOLKIT.match(name) else None
        if name.startswith("pelvar/") or name in GUARD:
            return None
        return "the core includes only itself and the guard"

    def screen_logic(system, name):
        if system:
            return "the toolkit: screen logic runs without a display" if TOOLKIT.match(name) else None
        if name.startswith("gtk/"):
            return "a view: screen logic runs without a display"
        if (name.startswith("pelvar/") or name == "pel_var.h") and name not in CORE_FOR_SCREENS:
            return "the core's inside: screens go through pel_var.h"
        return None

    def facade(system, name):
        if system:
            return "the toolkit" if TOOLKIT.match(name) else None
        if name.startswith("pelvar/") or name == "pel_var.h":
            return None
        return "the core's face includes nothing but the core"

    def views(system, name):
        if system:
            return None
        if name.startswith("pelvar/") or name == "pel_var.h":
            return "the core: views draw the screens' state"
        return None

    def shell(system, name):
        if system:
            return None
        if name.startswith(("pelvar/", "gtk/")) or name in screens:
            return "the application library: the shell only loads it"
        return None

    def cli(system, name):
        if system:
            return "the toolkit" if TOOLKIT.match(name) else None
        if name.startswith("gtk/") or (name in screens and name != "pel_var.h"):
            return "the window's code"
        return None

    for path in sources("guard"):
        check(path, guard)
    for path in sources("core"):
        check(path, core)
    for path in sources("app"):
        name = os.path.basename(path)
        if path.startswith("app/gtk/") or name in ("main.cpp", "main.h"):
            continue
        check(path, facade if name.startswith("pel_var.") else screen_logic)
    for path in sources("app/gtk"):
        check(path, views)
    for folder in ("runner", "engine", "plugins"):
        for path in sources(folder):
            check(path, shell)
    for path in sources("cli"):
        check(path, cli)
    return found


class Layers(unittest.TestCase):
    def test_every_include_points_down(self):
        found = breaches()
        self.assertEqual(found, [], "\n" + "\n".join(found))

    def test_the_check_sees_the_sources(self):
        self.assertGreater(len(list(sources("core"))), 10)
        self.assertGreater(len(list(sources("app/gtk"))), 10)
        self.assertGreater(len(list(sources("guard"))), 1)


if __name__ == "__main__":
    sys.exit(unittest.main())
