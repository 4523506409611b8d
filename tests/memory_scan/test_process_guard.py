"""brimsolet-cli guards its process: no core dump, not dumpable (another process of the same user
can neither attach to it nor read its memory), the secure heap locked, and where the system
refuses to lock it, one warning on standard error and the command done all the same.

The tool runs as the user nobody (so that not being dumpable shows: its /proc files then belong
to root), which takes root to arrange. Environment: BRIMSOLET_CLI, the tool.
"""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

CLI = os.environ.get("BRIMSOLET_CLI", "brimsolet-cli")
NOBODY = 65534
PASSWORD = b"Kestrel-Lichtenberg-7341-quartz"
WARNING = (b"brimsolet-cli: warning: the memory for passwords and keys could not be locked; it may "
           b"be written to swap\n")


def status_field(pid, name):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(name + ":"):
                return line.split()[1:]
    return None


@unittest.skipUnless(os.geteuid() == 0,
                     "running the tool as another user needs root (CI runs the tests as root)")
class ProcessGuard(unittest.TestCase):
    def setUp(self):
        # A copy of the tool where the user nobody may run it, with the catalogues beside it as
        # in the bundle.
        work = tempfile.mkdtemp(prefix="brimsolet-guard-")
        self.addCleanup(shutil.rmtree, work)
        os.chmod(work, 0o755)
        self.cli = os.path.join(work, "brimsolet-cli")
        shutil.copy(CLI, self.cli)
        locale_dir = os.path.join(os.path.dirname(os.path.realpath(CLI)), "share", "locale")
        if os.path.isdir(locale_dir):
            shutil.copytree(locale_dir, os.path.join(work, "share", "locale"))
            for root, folders, files in os.walk(os.path.join(work, "share")):
                for name in folders:
                    os.chmod(os.path.join(root, name), 0o755)
                for name in files:
                    os.chmod(os.path.join(root, name), 0o644)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("LC_") and k not in ("LANG", "LANGUAGE")}
        self.env["LC_ALL"] = "C"

    def start_as_nobody(self, memlock):
        """encrypt-text as nobody with a limit of locked memory, waiting for its input."""
        read_end, write_end = os.pipe()
        os.write(write_end, PASSWORD)
        os.close(write_end)
        try:
            return subprocess.Popen(
                ["prlimit", "--memlock=%d:%d" % (memlock, memlock), "--core=unlimited", "--",
                 "setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--",
                 self.cli, "encrypt-text", "--password-fd", str(read_end)],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                pass_fds=(read_end,), env=self.env)
        finally:
            os.close(read_end)

    def waiting(self, popen):
        """The tool's own process, once it has read its password and waits for the text."""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            # prlimit and setpriv exec in turn: the process becomes the tool.
            try:
                with open("/proc/%d/cmdline" % popen.pid, "rb") as f:
                    is_tool = f.read().startswith(self.cli.encode())
                # Asleep: the only wait of the tool's is for its input.
                reading = status_field(popen.pid, "State")[0] == "S"
            except (FileNotFoundError, TypeError):
                self.fail("the tool ended early: %r" % (popen.communicate(),))
            if is_tool and reading:
                return popen.pid
            time.sleep(0.05)
        self.fail("the tool did not come to wait for its input")

    def test_no_core_dump_not_dumpable_and_the_secure_heap_locked(self):
        popen = self.start_as_nobody(memlock=8 << 20)
        pid = self.waiting(popen)
        with open("/proc/%d/limits" % pid) as limits:
            core = [line.split()[4:6] for line in limits if line.startswith("Max core file size")]
        self.assertEqual(core, [["0", "0"]])
        self.assertEqual(status_field(pid, "Uid")[0], str(NOBODY))
        # Not dumpable: its /proc files belong to root, not to the user it runs as.
        self.assertEqual(os.stat("/proc/%d/status" % pid).st_uid, 0)
        self.assertGreaterEqual(int(status_field(pid, "VmLck")[0]), 32)  # kB
        out, err = popen.communicate(b"a text for the guard", timeout=60)
        self.assertEqual((popen.returncode, err), (0, b""))
        self.assertIn(b"have_a_nice_day=", out)

    def test_where_locking_is_refused_it_says_so_once_and_does_the_work(self):
        popen = self.start_as_nobody(memlock=0)
        out, err = popen.communicate(b"a text for the guard", timeout=60)
        self.assertEqual((popen.returncode, err), (0, WARNING))
        self.assertIn(b"have_a_nice_day=", out)

    def test_the_warning_comes_in_the_users_language(self):
        # Under the pseudo-translation, from the catalogue beside the tool: marked whole.
        if not os.path.isdir(os.path.join(os.path.dirname(self.cli), "share", "locale", "x-pseudo")):
            self.skipTest("no pseudo-translation beside the tool (a build with the tests has one)")
        del self.env["LC_ALL"]
        self.env.update(LANG="de_DE.UTF-8", LANGUAGE="x-pseudo")
        popen = self.start_as_nobody(memlock=0)
        out, err = popen.communicate(b"a text for the guard", timeout=60)
        self.assertEqual(popen.returncode, 0)
        self.assertEqual(err, b"brimsolet-cli: \xe2\x9f\xa6" + WARNING[len(b"brimsolet-cli: "):-1] +
                         b"\xe2\x9f\xa7\n")


if __name__ == "__main__":
    unittest.main()
