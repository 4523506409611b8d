"""Shared pieces of the command-line tests: the tool's path, the vectors, scratch directories."""

import os
import pty
import select
import subprocess
import tempfile
import time

CLI = os.environ.get("BRIMSOLET_CLI", "brimsolet-cli")
# The repository's own copy of the known-answer vectors, unless the test run names another.
VECTORS_DIR = os.environ.get("VECTORS_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "data", "vectors")
PASSWORD = "a password for the command line tests"
# The sanitizer the tool was built with, if any (scripts/sanitize.sh).
SANITIZED = os.environ.get("BRIMSOLET_SANITIZED", "")


def load_vectors():
    rows = []
    with open(os.path.join(VECTORS_DIR, "encrypted-text.tsv"), encoding="ascii") as tsv:
        for line in tsv:
            name, password, data, text, count, outcome, content = line.rstrip("\n").split("\t")
            rows.append({
                "name": name,
                "password": bytes.fromhex(password),
                "input": bytes.fromhex(data),
                "text": bytes.fromhex(text),
                "count": int(count),
                "outcome": outcome,
                "content": bytes.fromhex(content),
            })
    if not rows:
        raise RuntimeError("no vectors in " + VECTORS_DIR)
    return rows


def length_refused(message, problem):
    """What the tool writes to standard error for a password whose length does not fit: the
    core's `message` as it stands, and the rule, with the `problem` ("empty", "too short", "too
    long")."""
    return (message + "\nbrimsolet-cli: the password is %s: it must be 16 to 100 characters of "
            "UTF-8 (characters beyond U+FFFF count as two), white space at both ends not counted"
            % problem)


def run(args, stdin=b"", password=PASSWORD, **kwargs):
    """Runs the tool with the password on a descriptor; returns the completed process."""
    read_end, write_end = os.pipe()
    data = password.encode("utf-8") if isinstance(password, str) else password
    os.write(write_end, data)
    os.close(write_end)
    try:
        command = [CLI, args[0], "--password-fd", str(read_end)] + list(args[1:])
        return subprocess.run(command, input=stdin, capture_output=True, pass_fds=(read_end,),
                              timeout=120, **kwargs)
    finally:
        os.close(read_end)


def converse(args, answers, env=None, prompt_ends=(b":",), password_fd3=None):
    """Runs the tool on a terminal of its own (with `env`, else this process's environment),
    writing the next of `answers` whenever what it wrote so far ends in one of `prompt_ends`;
    returns its exit code and the transcript. With `password_fd3`, the tool finds that password
    on descriptor 3 (for `--password-fd 3`)."""
    pid, fd = pty.fork()
    if pid == 0:
        if password_fd3 is not None:
            read_end, write_end = os.pipe()
            os.write(write_end, password_fd3.encode())
            os.close(write_end)
            os.dup2(read_end, 3)
        if env is None:
            os.execv(CLI, [CLI] + args)
        os.execve(CLI, [CLI] + args, env)
    transcript = b""
    deadline = time.monotonic() + 30
    pending = list(answers)
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 1)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            transcript += chunk
            if pending and transcript.rstrip().endswith(prompt_ends):
                os.write(fd, pending.pop(0).encode() + b"\n")
    finally:
        _, status = os.waitpid(pid, 0)
        os.close(fd)
    return os.waitstatus_to_exitcode(status), transcript


class Scratch:
    """A temporary directory with helpers for files in it."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="brimsolet-cli-")
        self.path = self._dir.name

    def __call__(self, *parts):
        return os.path.join(self.path, *parts)

    def write(self, name, data):
        path = self(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def read(self, name):
        with open(self(name), "rb") as source:
            return source.read()

    def mkdir(self, name):
        os.makedirs(self(name), exist_ok=True)
        return self(name)

    def cleanup(self):
        for root, dirs, _ in os.walk(self.path):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        self._dir.cleanup()
