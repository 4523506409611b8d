"""Runs of brimsolet-cli over the paths a user reads: help, usage errors, file batches that meet a
missing file, a folder without -r, a wrong password, an existing output, -r with a FIFO and a
link, the progress line, the password's rules and suggest-password. Each run is made in a
scratch folder of its own and named by relative paths, so that its bytes are the same from one
run to the next; the runs that write random bytes (an encrypted text, a passphrase) keep only
what is not random.

python3 language_runs.py OUTPUT.json writes the runs under LC_ALL=C (the pinned English)."""

import json
import os
import subprocess
import sys

import pelvar_format as pf
from cli_support import CLI, PASSWORD, Scratch

WRONG = "not the password of these files at all"
ARABIC = "تقرير الربع الأول.txt"
# Names as the report shows them (shown_name escapes line feeds and bytes that are not UTF-8).
NAMES = {
    "plain.txt": "plain.txt",
    ARABIC: ARABIC,
    "line\nfeed.txt": "line\\nfeed.txt",
    b"bad\xffbyte.txt": "bad\\xffbyte.txt",
}


def _setup(scratch):
    for name in NAMES:
        path = os.path.join(scratch.path.encode(), name if isinstance(name, bytes) else
                            name.encode())
        with open(path, "wb") as out:
            out.write(b"the content of a file to encrypt\n")
    scratch.write("already.pelvar", b"not encrypted")
    scratch.write("folder/inner.txt", b"inner")
    os.mkfifo(scratch("folder/pipe"))
    os.symlink("inner.txt", scratch("folder/link"))
    scratch.write("pw", PASSWORD.encode())
    scratch.write("wrong", WRONG.encode())
    scratch.write("short", b"too short")
    scratch.write("stale.pelvar", b"")
    for folder in ("enc", "enc-r", "dec", "wrongdec", "taken/plain.txt.pelvar"):
        scratch.mkdir(folder)
    encrypted = subprocess.run([CLI, "encrypt-text", "--password-file", scratch("pw")],
                               input=b"a secret text", capture_output=True, timeout=120, check=True)
    scratch.write("text.enc", encrypted.stdout)


def _files():
    return [name.decode("utf-8", "surrogateescape") if isinstance(name, bytes) else name
            for name in NAMES]


# (what, arguments, standard input (bytes, or the name of a file made by _setup), what is random:
# "stdout" or None)
def _runs():
    names = _files()
    encrypted = ["enc/" + n + ".pelvar" for n in names]
    pw = ["--password-file", "pw"]
    return [
        ("help", ["--help"], b"", None),
        ("no command", [], b"", None),
        ("unknown command", ["frobnicate"], b"", None),
        ("extra argument", ["encrypt-text", "extra", "words"], b"", None),
        ("no write dir", ["encrypt-files", "f"], b"", None),
        ("no file", ["verify-files"], b"", None),
        ("bad descriptor", ["encrypt-text", "--password-fd", "x"], b"", None),
        ("missing value", ["encrypt-text", "--password-fd"], b"", None),
        ("password twice", ["encrypt-text", "--password-file", "a", "--password-fd", "0"], b"",
         None),
        ("unknown option", ["encrypt-text", "--password=secret"], b"", None),
        ("write dir twice", ["encrypt-files", "--write-dir", "a", "--write-dir", "b", "f"], b"",
         None),
        ("empty write dir", ["encrypt-files", "--write-dir=", "f"], b"", None),
        ("write dir of text", ["encrypt-text", "--write-dir", "w"], b"", None),
        ("write dir of verify", ["verify-files", "--write-dir", "w", "f"], b"", None),
        ("words of files", ["encrypt-files", "--words", "6"], b"", None),
        ("file option of suggest", ["suggest-password", "--progress"], b"", None),
        ("words not a number", ["suggest-password", "--words", "six"], b"", None),
        ("words out of range", ["suggest-password", "--words", "3"], b"", None),
        ("words twice", ["suggest-password", "--words", "6", "--words", "7"], b"", None),
        ("suggest", ["suggest-password", "--words", "7"], b"", "stdout"),
        ("no password file", ["encrypt-text", "--password-file", "absent"], b"text", None),
        ("short password", ["encrypt-text", "--password-file", "short"], b"text", None),
        ("short password files", ["encrypt-files", "--password-file", "short", "--write-dir",
                                  "enc", "plain.txt"], b"", None),
        ("short password decrypt", ["decrypt-files", "--password-file", "short", "--write-dir",
                                    "dec", "stale.pelvar"], b"", None),
        ("no password terminal", ["encrypt-text"], b"text", None),
        ("encrypt text", ["encrypt-text"] + pw, b"a text", "stdout"),
        ("text misfit", ["decrypt-text"] + pw, b"not an encrypted text", None),
        ("text too short", ["decrypt-text"] + pw, b"abc", None),
        ("text not utf-8", ["encrypt-text"] + pw, b"\xff\xfe", None),
        ("decrypt text", ["decrypt-text"] + pw, "text.enc", None),
        ("decrypt text wrong password", ["decrypt-text", "--password-file", "wrong"], "text.enc",
         None),
        ("target taken", ["encrypt-files"] + pw + ["--write-dir", "taken", "plain.txt"], b"",
         None),
        ("encrypt batch", ["encrypt-files"] + pw + ["--write-dir", "enc"] + names +
         ["already.pelvar", "missing.txt", "folder"], b"", None),
        ("encrypt again", ["encrypt-files"] + pw + ["--write-dir", "enc", "plain.txt", ARABIC],
         b"", None),
        ("encrypt recursive", ["encrypt-files"] + pw + ["--write-dir", "enc-r", "-r", "folder"],
         b"", None),
        ("encrypt to nowhere", ["encrypt-files"] + pw + ["--write-dir", "absent", "plain.txt"], b"",
         None),
        ("decrypt batch", ["decrypt-files"] + pw + ["--write-dir", "dec"] + encrypted +
         ["plain.txt", "missing.pelvar", "stale.pelvar"], b"", None),
        ("decrypt again", ["decrypt-files"] + pw + ["--write-dir", "dec", encrypted[1]], b"",
         None),
        ("decrypt wrong password", ["decrypt-files", "--password-file", "wrong", "--write-dir",
                                    "wrongdec", encrypted[0], encrypted[1]], b"", None),
        ("verify", ["verify-files"] + pw + encrypted + ["plain.txt"], b"", None),
        ("verify wrong password", ["verify-files", "--password-file", "wrong", encrypted[1]], b"",
         None),
    ]


# More runs, for the texts' marks only (their English is pinned by the other tests).
MORE_RUNS = [
    ("descriptor closed", ["encrypt-text", "--password-fd", "9"], b"text", None),
    ("password file not UTF-8", ["encrypt-text", "--password-file", "badpw"], b"text", None),
    ("password file too long", ["encrypt-text", "--password-file", "longpw"], b"text", None),
    ("password file a folder", ["encrypt-text", "--password-file", "folder"], b"text", None),
    ("empty password", ["encrypt-text", "--password-file", "emptypw"], b"text", None),
    ("long password", ["encrypt-text", "--password-file", "longerpw"], b"text", None),
    ("decrypt to a folder taken", ["decrypt-files", "--password-file", "pw", "--write-dir",
                                   "taken2", "enc/plain.txt.pelvar"], b"", None),
    ("verify a folder", ["verify-files", "--password-file", "pw", "-r", "enc"], b"", None),
]


def _wrong_password(scratch, args, stdin):
    """A wrong password that each encrypted input of a run (its .pelvar files, its standard input
    when that is a file) fails to decrypt with. The format has no authentication tag: under a
    wrong key, about one text in 256 still ends in valid padding and decrypts to content whose
    checksum differs, and the encrypted files are made anew each time; such a file would turn the
    run's "wrong password" line into "Checksums do not match"."""
    inputs = [scratch.read(a) for a in args if a.endswith(".pelvar")]
    text = scratch.read(stdin).decode("ascii") if isinstance(stdin, str) else None
    for attempt in range(100):
        candidate = WRONG if attempt == 0 else "%s %d" % (WRONG, attempt)
        if all(pf.decrypt_file(data, candidate)[0] == "code4" for data in inputs) and (
                text is None or pf.decrypt_text(text, candidate) == [pf.FAILED]):
            return candidate
    raise AssertionError("no wrong password fails every input of %r" % (args,))


def run_all(env, only=None, more=False):
    """The runs under `env` (added to a clean environment): a list of dicts with what, status,
    stdout and stderr (bytes); with `more`, MORE_RUNS after them."""
    scratch = Scratch()
    try:
        _setup(scratch)
        base = {k: v for k, v in os.environ.items()
                if not k.startswith("LC_") and k not in ("LANG", "LANGUAGE")}
        base.update(env)
        results = []
        scratch.write("badpw", b"\xff" * 20)
        scratch.write("longpw", b"p" * 5000)
        scratch.write("emptypw", b"  \n")
        scratch.write("longerpw", b"p" * 101)
        scratch.mkdir("taken2/plain.txt")
        for what, args, stdin, random in _runs() + (MORE_RUNS if more else []):
            if only and what not in only:
                continue
            if "wrong" in args:
                scratch.write("wrong", _wrong_password(scratch, args, stdin).encode())
            argv = [os.fsencode(a) for a in args]
            if isinstance(stdin, str):
                stdin = scratch.read(stdin)
            result = subprocess.run([CLI] + argv, input=stdin, capture_output=True, timeout=120,
                                    cwd=scratch.path, env=base, start_new_session=True)
            results.append({"what": what, "status": result.returncode,
                            "stdout": b"" if random == "stdout" else result.stdout,
                            "stderr": result.stderr})
        return results
    finally:
        scratch.cleanup()


def progress_run(env):
    """A small batch with its progress line forced on: standard error."""
    scratch = Scratch()
    try:
        _setup(scratch)
        base = {k: v for k, v in os.environ.items()
                if not k.startswith("LC_") and k not in ("LANG", "LANGUAGE")}
        base.update(env)
        result = subprocess.run(
            [CLI, "encrypt-files", "--password-file", "pw", "--progress", "--write-dir", "enc",
             ARABIC, "plain.txt"], capture_output=True, timeout=120, cwd=scratch.path, env=base)
        return result.stderr
    finally:
        scratch.cleanup()


def as_json(results):
    return [{k: v.decode("latin-1") if isinstance(v, bytes) else v for k, v in r.items()}
            for r in results]


def from_json(rows):
    return [{k: v.encode("latin-1") if isinstance(v, str) and k != "what" else v
             for k, v in r.items()} for r in rows]


if __name__ == "__main__":
    with open(sys.argv[1], "w", encoding="ascii") as out:
        json.dump(as_json(run_all({"LC_ALL": "C"})), out, indent=1)
        out.write("\n")
