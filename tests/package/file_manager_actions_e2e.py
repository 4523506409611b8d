"""The right-click actions in a real file manager: PCManFM, which reads the file-manager actions
format, offers "Encrypt with brimsolet" for any selected files and "Decrypt with brimsolet" only
for .pelvar files, and each starts brimsolet with its mode and the selected files' paths.

Run inside desktop_session.sh (an X server, openbox and the accessibility bus). Arguments: the
folder of the action files as they are installed (the build's data/actions, translations merged
in). The program the actions start is a stand-in named brimsolet on the PATH that
writes down its arguments; the program's own reading of them is the file screen's test."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import desktop_tree as tree  # noqa: E402

ACTIONS = sys.argv[1]
ENCRYPT, DECRYPT = "Encrypt with brimsolet", "Decrypt with brimsolet"
# The same two in German, as the file manager shows them under a German locale.
ENCRYPT_DE, DECRYPT_DE = "Mit brimsolet verschlüsseln", "Mit brimsolet entschlüsseln"
GERMAN = "de_DE.UTF-8"

# Each folder's files (a name ending in "/" is a folder, with a file in it), the locale (None: the
# test's own), the action pressed, and the actions offered for them all selected.
CASES = [
    ("plain", ["Отчёт 1.txt", "写真.jpg", "notes.pelvar.txt"], None, ENCRYPT, {ENCRYPT}),
    ("with folders", ["Фото 2024/", "صور/", "notes.txt"], None, ENCRYPT, {ENCRYPT}),
    ("encrypted", ["Отчёт 1.txt.pelvar", "写真.JPG.PELVAR"], None, DECRYPT, {ENCRYPT, DECRYPT}),
    ("verschlüsselt", ["Bericht.pdf.pelvar", "Grüße.txt.PELVAR"], GERMAN, DECRYPT_DE,
     {ENCRYPT_DE, DECRYPT_DE}),
]
LABELS = (ENCRYPT, DECRYPT, ENCRYPT_DE, DECRYPT_DE)


def has_locale(name):
    """Whether the system has the locale (`locale -a` writes de_DE.utf8 for de_DE.UTF-8)."""
    wanted = name.lower().replace("-", "")
    listed = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    return wanted in (entry.lower().replace("-", "") for entry in listed)


def main():
    work = tempfile.mkdtemp(prefix="fm-actions-")
    share = os.path.join(work, "share", "file-manager", "actions")
    os.makedirs(share)
    for mode in ("encrypt", "decrypt"):
        shutil.copy(os.path.join(ACTIONS, f"brimsolet-{mode}.fma.desktop"),
                    os.path.join(share, f"brimsolet-{mode}.desktop"))
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir)
    record = os.path.join(work, "arguments")
    stand_in = os.path.join(bin_dir, "brimsolet")
    with open(stand_in, "w", encoding="utf-8") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" > '{record}.part' && mv '{record}.part' '{record}'\n")
    os.chmod(stand_in, 0o755)
    env = dict(os.environ,
               PATH=bin_dir + os.pathsep + os.environ["PATH"],
               XDG_DATA_DIRS=os.path.join(work, "share") + os.pathsep + "/usr/share",
               XDG_CONFIG_HOME=os.path.join(work, "config"),
               HOME=work,
               # PCManFM is a GTK 2 program: its accessibility comes from these modules.
               GTK_MODULES="gail:atk-bridge")
    failures = []
    for folder, names, language, pressed, offered in CASES:
        if language and not has_locale(language):
            print(f"{folder}: not checked, the locale {language} is missing (scripts/setup.sh)")
            continue
        case_env = env if not language else dict(env, LC_ALL=language, LANGUAGE="")
        path = os.path.join(work, folder)
        os.makedirs(path)
        for name in names:
            if name.endswith("/"):
                os.makedirs(os.path.join(path, name))
                name = os.path.join(name, "inside.txt")
            with open(os.path.join(path, name), "w", encoding="utf-8") as f:
                f.write(name)
        if os.path.exists(record):
            os.remove(record)
        manager = subprocess.Popen(["pcmanfm", "--no-desktop", path], env=case_env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            app = tree.wait_for("PCManFM on the accessibility bus",
                                lambda: tree.application(manager.pid))
            tree.wait_for("its window", lambda: tree.windows(app, "frame"))
            time.sleep(1)  # the folder's listing
            tree.key("ctrl+a")
            tree.key("shift+F10")

            def menu_items():
                items = tree.find_all(app, lambda n: n.getRoleName() == "menu item"
                                      and n.name in LABELS and tree.showing(n))
                return items if any(i.name == pressed for i in items) else None

            items = tree.wait_for(pressed + " in the context menu", menu_items)
            shown = {i.name for i in items}
            if shown != offered:
                failures.append(f"{folder}: offered {sorted(shown)}, expected {sorted(offered)}")
            item = next(i for i in items if i.name == pressed)
            item.queryAction().doAction(0)
            tree.wait_for("the program to be started", lambda: os.path.exists(record))
            with open(record, encoding="utf-8") as f:
                arguments = f.read().splitlines()
            mode = "--encrypt" if pressed in (ENCRYPT, ENCRYPT_DE) else "--decrypt"
            expected = [mode, "--"] + sorted(os.path.join(path, n.rstrip("/")) for n in names)
            got = arguments[:2] + sorted(arguments[2:])
            if got != expected:
                failures.append(f"{folder}: started with {arguments}, expected {expected}")
        except tree.Failure as failure:
            failures.append(f"{folder}: {failure}")
        finally:
            manager.send_signal(signal.SIGTERM)
            try:
                manager.wait(timeout=10)
            except subprocess.TimeoutExpired:
                manager.kill()
                manager.wait()
    shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
