"""Reads the whole memory of a stopped process and looks for secrets in it.

Every readable mapping of /proc/PID/maps is read through /proc/PID/mem (which needs root, or the
process's own user while it is dumpable). A secret counts as found when a run of at least
`window` of its bytes stands anywhere in memory: a freed heap block keeps its text except for
the first bytes, which the allocator overwrites with its own pointers, so looking only for the
whole secret would miss the copies that matter.

The search goes by anchors: any run of `window` bytes of the secret holds one of a few short
pieces of it (taken every `step` bytes), so only those pieces are searched for, and each place
where one stands is extended both ways to the longest run that agrees with the secret.
"""

import ctypes
import os
import signal
import time

PAGE = os.sysconf("SC_PAGE_SIZE")
# Mappings that cannot be read through /proc/PID/mem, or that are the kernel's.
UNREADABLE = {"[vvar]", "[vvar_vclock]", "[vsyscall]"}


class Secret:
    """Bytes that must not stand in memory: `name` says what they are (for the report)."""

    def __init__(self, name, data, window, unit=1):
        if len(data) < window:
            raise ValueError("%s: %d bytes, fewer than the window of %d" % (name, len(data), window))
        self.name, self.data, self.window = name, data, window
        anchor = max(unit, min(8 * unit, window // 2 // unit * unit))
        step = (window - anchor + 1) // unit * unit
        starts = list(range(0, len(data) - anchor + 1, step))
        if starts[-1] != len(data) - anchor:
            starts.append(len(data) - anchor)
        self.anchors = [(start, data[start:start + anchor]) for start in starts]


def text_secrets(name, text, characters):
    """A text as UTF-8 and as UTF-16LE, found from runs of `characters` characters on."""
    utf8 = text.encode("utf-8")
    utf16 = text.encode("utf-16-le")
    return [Secret(name + " (UTF-8)", utf8, min(len(utf8), characters)),
            Secret(name + " (UTF-16LE)", utf16, min(len(utf16), 2 * characters), unit=2)]


class Finding:
    def __init__(self, secret, address, length, mapping, locked):
        self.secret, self.address, self.length = secret, address, length
        self.mapping, self.locked = mapping, locked

    def __str__(self):
        return "%s: %d of its %d bytes at 0x%x in %s" % (
            self.secret.name, self.length, len(self.secret.data), self.address, self.mapping)


def mappings(pid):
    """(start, end, permissions, name, locked) of every readable mapping; locked: its pages are
    locked in memory (mlock), so they are never swapped out."""
    found = []
    with open("/proc/%d/smaps" % pid) as smaps:
        for line in smaps:
            if line.startswith("VmFlags:"):
                found[-1][4] = "lo" in line.split()[1:]
                continue
            fields = line.split(maxsplit=5)
            if "-" in fields[0] and ":" not in fields[0]:
                start, end = (int(x, 16) for x in fields[0].split("-"))
                name = fields[5].strip() if len(fields) > 5 else ""
                found.append([start, end, fields[1], name or "[anonymous]", False])
    return [tuple(m) for m in found if m[2].startswith("r") and m[3] not in UNREADABLE]


def read_mapping(mem, start, end):
    """The mapping's bytes; pages that cannot be read come back as zeros."""
    parts = []
    address = start
    while address < end:
        size = min(end - address, 16 << 20)
        try:
            data = os.pread(mem, size, address)
        except OSError:
            data = b""
        if not data:
            data = bytes(PAGE)
        parts.append(data)
        address += len(data)
    return b"".join(parts)[:end - start]


def scan(pid, secrets):
    """Every place where a secret stands in the process's memory (each saying whether it is in
    locked memory), with the number of bytes read."""
    findings, total = [], 0
    mem = os.open("/proc/%d/mem" % pid, os.O_RDONLY)
    try:
        for start, end, perms, name, locked in mappings(pid):
            data = read_mapping(mem, start, end)
            total += len(data)
            label = "%s %s %x-%x%s" % (name, perms, start, end, " locked" if locked else "")
            for secret in secrets:
                findings.extend(find_in(data, start, secret, label, locked))
    finally:
        os.close(mem)
    return findings, total


def find_in(data, base, secret, label, locked):
    seen, found = set(), []
    for offset, anchor in secret.anchors:
        at = data.find(anchor)
        while at >= 0:
            # Extend the agreement with the secret to the left and to the right.
            left = 0
            while (left < offset and at - left > 0 and
                   data[at - left - 1] == secret.data[offset - left - 1]):
                left += 1
            right = at + len(anchor)
            k = offset + len(anchor)
            while k < len(secret.data) and right < len(data) and data[right] == secret.data[k]:
                right += 1
                k += 1
            begin = at - left
            if right - begin >= secret.window and begin not in seen:
                seen.add(begin)
                found.append(Finding(secret, base + begin, right - begin, label, locked))
            at = data.find(anchor, at + 1)
    return found


def report(findings, total):
    lines = ["read %d MB of memory" % (total >> 20)]
    lines += ["  " + str(f) for f in findings]
    return "\n".join(lines)


def scan_stopped(pid, secrets):
    """Stops a running process (SIGSTOP), scans it, and lets it go on."""
    os.kill(pid, signal.SIGSTOP)
    try:
        wait_stopped(pid)
        return scan(pid, secrets)
    finally:
        os.kill(pid, signal.SIGCONT)


def wait_stopped(pid):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        with open("/proc/%d/stat" % pid) as stat:
            state = stat.read().rsplit(")", 1)[1].split()[0]
        if state in ("T", "t"):
            return
        time.sleep(0.01)
    raise RuntimeError("process %d did not stop" % pid)


# ---- A program stopped at its exit ----

_libc = ctypes.CDLL(None, use_errno=True)
_libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
_libc.ptrace.restype = ctypes.c_long
PTRACE_TRACEME, PTRACE_CONT, PTRACE_GETEVENTMSG, PTRACE_SETOPTIONS = 0, 7, 0x4201, 0x4200
PTRACE_O_TRACEEXIT, PTRACE_O_EXITKILL = 0x40, 0x100000
PTRACE_EVENT_EXIT = 6


def _ptrace(request, pid, addr=None, data=None):
    if _libc.ptrace(request, pid, addr, data) < 0:
        error = ctypes.get_errno()
        raise OSError(error, "ptrace(%d): %s" % (request, os.strerror(error)))


def trace_me():
    """For preexec_fn: the child stops at its exec and is traced by its parent."""
    _ptrace(PTRACE_TRACEME, 0)


def run_to_exit(popen, secrets):
    """Lets a process started with preexec_fn=trace_me run, and scans its memory when it is about
    to exit: after main has returned and the static destructors have run, before the kernel takes
    the memory away. `secrets` is the list to look for, or a function that gives it then (when it
    depends on what the process wrote). Returns (exit status, findings, bytes read)."""
    pid = popen.pid
    _, status = os.waitpid(pid, 0)  # the stop at exec
    if not os.WIFSTOPPED(status):
        raise RuntimeError("the program did not stop at its start")
    _ptrace(PTRACE_SETOPTIONS, pid, None, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)
    findings, total = None, 0
    signal_to_pass = 0
    while True:
        _ptrace(PTRACE_CONT, pid, None, signal_to_pass)
        _, status = os.waitpid(pid, 0)
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            break
        signal_to_pass = 0
        stop = os.WSTOPSIG(status)
        if stop == signal.SIGTRAP and (status >> 16) == PTRACE_EVENT_EXIT:
            findings, total = scan(pid, secrets() if callable(secrets) else secrets)
        elif stop != signal.SIGTRAP:
            signal_to_pass = stop
    code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else -os.WTERMSIG(status)
    popen.returncode = code  # reaped here, not by Popen
    if findings is None:
        raise RuntimeError("the program ended without stopping at its exit")
    return code, findings, total
