"""apps_status through the headless command host, with a profile folder as USERPROFILE."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from orvan_harness import (INVOKE, SOURCE_DIR, TARGET_WINDOWS, Profile, die_with_parent, invoke_command,
                           invoke_environment, program_path)

PROFILES = os.path.join(SOURCE_DIR, "tests", "fixtures", "profiles")

SHELL_ROW = ('{"blurb":"This control center. Checks every Orvan app on this PC against signed '
             'releases.","canLaunch":false,"id":"orvan-shell-windows","installed":true,'
             '"kind":"shell","launchKind":"none","name":"Orvan Shell","version":"0.1.0"}')


def browser_row(installed, version, can_launch):
    return ('{"canLaunch":%s,"id":"orvan-browser-windows","installed":%s,"kind":"app",'
            '"launchKind":"launch","name":"Orvan Browser","version":%s}'
            % (json.dumps(can_launch), json.dumps(installed), json.dumps(version)))


def node_row(installed, version, can_launch):
    return ('{"canLaunch":%s,"id":"orvan-nessik-node","installed":%s,"kind":"node",'
            '"launchKind":"open-folder","name":"Orvan Nessik Node","version":%s}'
            % (json.dumps(can_launch), json.dumps(installed), json.dumps(version)))


def reply(*rows):
    return '{"ok":[' + ",".join(rows) + "]}"


NOTHING = reply(SHELL_ROW, browser_row(False, None, False), node_row(False, None, False))


class Host:
    """One orvan-invoke process; each command line gets one reply line."""

    def __init__(self, profile):
        if profile is None:
            env = invoke_environment(removed=("USERPROFILE",))
        else:
            env = invoke_environment(profile.environment())
        self.process = subprocess.Popen(invoke_command(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=env, text=True,
                                        preexec_fn=die_with_parent)

    def call(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().rstrip("\n")

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)
        self.process.stdout.close()


class AppsStatusTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.path.exists(INVOKE), INVOKE)
        self.root = tempfile.mkdtemp(prefix="orvan-profile-")
        self.profile = Profile(self.root)
        self.hosts = []

    def tearDown(self):
        for host in self.hosts:
            host.close()
        self.profile.cleanup()

    def host(self, profile):
        host = Host(profile)
        self.hosts.append(host)
        return host

    def use_profile(self, name):
        """Copies a fixture profile into the temporary root, %ROOT% made that root."""
        shutil.copytree(os.path.join(PROFILES, name), self.root, dirs_exist_ok=True)
        reg = os.path.join(self.root, "NTUSER.reg")
        with open(reg, "rb") as f:
            text = f.read().decode("utf-8")
        with open(reg, "wb") as f:
            f.write(text.replace("%ROOT%", program_path(self.root).replace("\\", "\\\\")).encode("utf-8"))
        self.profile.load_registry()

    def make_browser(self):
        folder = os.path.join(self.root, "Programs", "Orvan Browser")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "orvan-browser.exe"), "wb") as f:
            f.write(b"MZ")

    def test_everything_installed(self):
        self.use_profile("installed")
        self.make_browser()
        line = self.host(self.profile).call("apps_status")
        self.assertEqual(line, reply(SHELL_ROW, browser_row(True, "1.4.2", True),
                                     node_row(True, "0.9.3", True)))

    def test_nothing_installed(self):
        for profile in (None, self.profile):  # no USERPROFILE, or an empty profile folder
            with self.subTest(profile=profile):
                self.assertEqual(self.host(profile).call("apps_status"), NOTHING)

    def test_browser_entry_without_executable(self):
        self.use_profile("browser_entry_only")
        line = self.host(self.profile).call("apps_status")
        self.assertEqual(line, reply(SHELL_ROW, browser_row(False, "1.4.2", False),
                                     node_row(True, None, True)))

    def test_any_arguments_accepted(self):
        host = self.host(self.profile)
        for line in ("apps_status {}", 'apps_status {"id":7,"x":[1]}', "apps_status []"):
            with self.subTest(line=line):
                self.assertEqual(host.call(line), NOTHING)

    def test_each_call_sees_the_profile_as_it_is_now(self):
        host = self.host(self.profile)
        self.assertEqual(host.call("apps_status"), NOTHING)
        self.use_profile("installed")
        self.make_browser()
        self.assertEqual(host.call("apps_status"),
                         reply(SHELL_ROW, browser_row(True, "1.4.2", True),
                               node_row(True, "0.9.3", True)))
        os.remove(os.path.join(self.root, "Programs", "Orvan Browser", "orvan-browser.exe"))
        shutil.rmtree(os.path.join(self.root, "OrvanNessikNode"))
        self.assertEqual(host.call("apps_status"),
                         reply(SHELL_ROW, browser_row(False, "1.4.2", False),
                               node_row(False, None, False)))


    def write_profile_file(self, data):
        with open(os.path.join(self.root, "NTUSER.reg"), "wb") as f:
            f.write(data)

    @unittest.skipIf(TARGET_WINDOWS, "the profile's NTUSER.reg is read only by the Linux build")
    def test_a_profile_that_cannot_be_read_is_a_profile_without_the_browser(self):
        """Each of these once crashed or hung the host; now each reads as no entry,
        and the host goes on answering."""
        deep = ("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER"
                + "\\k" * 400000 + "]\r\n").encode("ascii")
        makers = {
            "key path 400,000 levels deep": lambda path: self.write_profile_file(deep),
            "FIFO": lambda path: os.mkfifo(path),
            "link to /dev/zero": lambda path: os.symlink("/dev/zero", path),
        }
        for label, make in makers.items():
            with self.subTest(profile=label):
                path = os.path.join(self.root, "NTUSER.reg")
                if os.path.lexists(path):
                    os.remove(path)
                make(path)
                host = self.host(self.profile)
                self.assertEqual(host.call("apps_status"), NOTHING)
                self.assertEqual(host.call("apps_status"), NOTHING)

    def test_the_entry_written_for_a_profile_holds_its_path_and_version_as_they_are(self):
        # Windows names hold neither '"' nor a backslash; Linux folders may.
        name = "my odd profile; #1" if TARGET_WINDOWS else 'my "odd" \\ profile; #1'
        profile = Profile(os.path.join(self.root, name))
        self.addCleanup(profile.forget_registry)
        profile.install_browser('1.2"3\\4')
        line = self.host(profile).call("apps_status")
        self.assertEqual(line, reply(SHELL_ROW, browser_row(True, '1.2"3\\4', True),
                                     node_row(False, None, False)))

    @unittest.skipIf(TARGET_WINDOWS, "the profile's NTUSER.reg is read only by the Linux build")
    def test_an_unreadable_value_elsewhere_costs_only_that_value(self):
        self.use_profile("installed")
        self.make_browser()
        with open(os.path.join(self.root, "NTUSER.reg"), "ab") as f:
            f.write(b'\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n'
                    b'"Notes"="first line\\nsecond line\\r\\n"\r\n'
                    b'"Odd"="C:\\temp"\r\n')
        line = self.host(self.profile).call("apps_status")
        self.assertEqual(line, reply(SHELL_ROW, browser_row(True, "1.4.2", True),
                                     node_row(True, "0.9.3", True)))


if __name__ == "__main__":
    unittest.main()
